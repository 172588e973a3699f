#include "report/goodness_of_fit_report.h"

#include "base/textio.h"
#include "data/combinations.h"
#include "report/csv.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

// "60-69": the band of age_lo.
std::string band_name(int age_lo) { return spf("%d-%d", age_lo, age_lo + kAgeBandYears - 1); }

// The name of state s (1..), or its number when `names` has no entry.
std::string state_name(const std::vector<std::string>& names, int s) {
  const std::size_t at = static_cast<std::size_t>(s - 1);
  return at < names.size() ? names[at] : std::to_string(s);
}

// One row of the log table.
void log_cell(const GoodnessOfFit& g, const GofCell& c, Sink& out) {
  out.log.pf("%-7s", band_name(c.age_lo).c_str());
  if (g.by_column > 0) out.log.pf(" %4d", c.level);
  out.log.pf(" %5d %3d %11ld %11.2f", c.from, c.to, c.observed, c.expected);
  if (c.used)
    out.log.pf(" %10.2f\n", c.contribution);
  else
    out.log.pf("    skipped\n");
}

}  // namespace

std::string goodness_of_fit_total(const GoodnessOfFit& g) {
  return spf(
      "Goodness of fit: statistic %.2f over %d cells (%d degrees of freedom); cells expected "
      "below %g, skipped: %d (observed intervals in them: %ld)\n",
      g.statistic, g.cells_used, g.df, kMinExpected, g.cells_skipped, g.observed_skipped);
}

void write_goodness_of_fit(const GoodnessOfFit& g, Sink& out) {
  out.log.pf(
      "\nObserved (O) against expected (E) transitions between waves, by %d-year band of the "
      "age at the start of the interval and origin state",
      kAgeBandYears);
  if (g.by_column > 0) out.log.pf(", split by V%d", g.by_column);
  out.log.pf("; (O-E)^2/E when E >= %g:\n", kMinExpected);
  out.log.pf("%-7s", "age");
  if (g.by_column > 0) out.log.pf(" %4s", spf("V%d", g.by_column).c_str());
  out.log.pf(" %5s %3s %11s %11s %10s\n", "from", "to", "observed", "expected", "(O-E)^2/E");
  for (const GofBand& b : g.bands)
    for (const GofCell& c : b.cells)
      if (c.observed > 0 || c.expected > 0) log_cell(g, c, out);
  for (const GofBand& b : g.bands) {
    out.log.pf("band %s", band_name(b.age_lo).c_str());
    if (g.by_column > 0) out.log.pf(" V%d=%d", g.by_column, b.level);
    out.log.pf(": statistic %.2f over %d cells\n", b.statistic, b.cells_used);
  }
  if (!g.largest.empty()) {
    out.log.pf("The cells that contribute most:\n");
    for (const GofCell& c : g.largest) {
      out.log.pf("  age %s", band_name(c.age_lo).c_str());
      if (g.by_column > 0) out.log.pf(", V%d=%d", g.by_column, c.level);
      out.log.pf(", %d -> %d: observed %ld, expected %.2f, (O-E)^2/E %.2f\n", c.from, c.to,
                 c.observed, c.expected, c.contribution);
    }
  }
  out.alert_and_log("%s", goodness_of_fit_total(g).c_str());
}

Status write_goodness_of_fit_csv(const GoodnessOfFit& g,
                                 const std::vector<std::string>& state_names, Sink& out) {
  File f = open_tidy("goodness_of_fit.csv", out);
  if (!f.is_open()) return Status::ok();
  std::vector<std::string> head;
  if (g.by_column > 0) head.push_back(spf("V%d", g.by_column));
  for (const char* h : {"age_lo", "age_hi", "from", "to", "observed", "expected", "contribution"})
    head.push_back(h);
  csv_header(f, head);
  for (const GofBand& b : g.bands)
    for (const GofCell& c : b.cells) {
      if (c.observed == 0 && c.expected == 0) continue;
      std::vector<std::string> r;
      if (g.by_column > 0) r.push_back(csv_int(b.level));
      r.push_back(csv_int(c.age_lo));
      r.push_back(csv_int(c.age_lo + kAgeBandYears));
      r.push_back(csv_text(state_name(state_names, c.from)));
      r.push_back(csv_text(state_name(state_names, c.to)));
      r.push_back(csv_int(c.observed));
      r.push_back(csv_number(c.expected));
      r.push_back(c.used ? csv_number(c.contribution) : std::string());
      csv_record(f, r);
    }
  return close_result(f, out);
}

std::string prevalence_difference_verdict(const PrevalenceDifference& d, const CovTables& cov,
                                          const std::vector<std::string>& state_names) {
  const std::string rule =
      spf("fewer than %d interviews, or an observed prevalence of 0 or 1", kMinPrevalenceN);
  if (!d.found)
    return spf("Prevalence: no age could compare the observed and the stable prevalence (%s)\n",
               rule.c_str());
  std::string group = heading_pairs(cov, d.combination, "V%d=%d ");
  while (!group.empty() && group.back() == ' ') group.pop_back();
  const std::string name = state_name(state_names, d.state);
  const std::string state = name == std::to_string(d.state) ? "state " + name : name;
  return spf(
      "Prevalence: the largest standardised difference between the observed and the stable "
      "prevalence is z = %.2f for %s at age %d%s%s (observed %.3f from %d interviews, model "
      "%.3f); %d cells compared, %d skipped (%s)\n",
      d.z, state.c_str(), d.age, group.empty() ? "" : ", ", group.c_str(), d.observed, d.interviews,
      d.model, d.compared, d.skipped, rule.c_str());
}

}  // namespace movra
