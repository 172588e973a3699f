/*
 * Turns a finished goodness-of-fit test and a prevalence comparison into text; the bootstrap
 * quantiles are the one figure worked out here. The same GoodnessOfFit feeds two outputs:
 * write_goodness_of_fit prints the table, the largest cells and the bootstrap summary in the log,
 * and write_goodness_of_fit_csv writes the same cells as records with labels and state names. Both
 * walk the merged groups and their cells in the same order and share the helpers for lengths and
 * destinations. prevalence_difference_verdict stands apart: it prints nothing and returns its line
 * to the caller.
 */
#include "report/goodness_of_fit_report.h"

#include <algorithm>
#include <cmath>

#include "base/textio.h"
#include "data/combinations.h"
#include "report/csv.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

// The name of state s (1..), or its number when `names` has no entry.
std::string state_name(const std::vector<std::string>& names, int s) {
  // State 0 would wrap to the largest size_t, fail the bound check and come back as "0", so
  // nothing before the first name is read. With two names, state 3 gives 2 < 2, which is false,
  // and returns "3".
  const std::size_t at = static_cast<std::size_t>(s - 1);
  return at < names.size() ? names[at] : std::to_string(s);
}

// "short" or "long".
const char* length_name(int length) { return length == 0 ? "short" : "long"; }

// The destinations of a cell, joined by "+".
std::string destinations(const GofCell& c, const std::vector<std::string>& names) {
  std::string t;
  // An empty t marks the first destination, so no "+" leads the text: states 2 and 3 without names
  // give "2+3".
  for (const int j : c.to) t += (t.empty() ? "" : "+") + state_name(names, j);
  return t;
}

}  // namespace

std::string gof_group_label(const GofDesign& d, int group) {
  // Returning here also keeps d.groups from being indexed when there is no column to split on.
  if (d.columns.empty()) return "all";
  std::string t;
  // A group holds one value per column, in the order of d.columns: columns {1, 2} with values {0,
  // 1} give "V1=0 V2=1".
  const std::vector<int>& v = d.groups[static_cast<std::size_t>(group)];
  for (std::size_t k = 0; k < d.columns.size(); ++k)
    t += spf("%sV%d=%d", k == 0 ? "" : " ", d.columns[k], v[k]);
  return t;
}

void write_goodness_of_fit(const GoodnessOfFit& g, Sink& out) {
  const GofDesign& d = g.design;
  out.log.pf(
      "\nGoodness of fit: observed (O) against expected (E) states at the next planned "
      "interview, by %d-year band of the age at the start of the interval, origin state, "
      "covariate group",
      kAgeBandYears);
  if (d.columns.empty()) {
    out.log.pf(" (no covariate column)");
  } else {
    out.log.pf(" (");
    for (std::size_t k = 0; k < d.columns.size(); ++k)
      out.log.pf("%sV%d", k == 0 ? "" : " ", d.columns[k]);
    out.log.pf(")");
  }
  out.log.pf(" and interval length (short: up to %d months; long)", kShortIntervalMonths);
  if (!d.left_out.empty()) {
    out.log.pf("; left out of the groups, with more than %d values:", kMaxGroupLevels);
    for (const int c : d.left_out) out.log.pf(" V%d", c);
  }
  out.log.pf(
      ".\nBands merged until a group expects %g moves out of its most frequent destination; "
      "destinations expected below %g pooled. Deaths taken to the next planned interview: %d "
      "(%d at the usual delay, the data giving no date of interview after the death).\n",
      kMinMoves, kMinExpected, d.extended_deaths, d.usual_deaths);
  out.log.pf("%-7s %5s %-14s %-6s %-10s %9s %11s %10s\n", "age", "from", "group", "length", "to",
             "observed", "expected", "(O-E)^2/E");
  // age_hi is the first age above the band, hence the - 1: a band with age_lo 70 and age_hi 75
  // prints as "70-74". The empty name list makes destinations() fall back to state numbers, which
  // matches the numeric origin column.
  for (const GofGroup& q : g.test.groups)
    for (const GofCell& c : q.cells)
      out.log.pf("%-7s %5d %-14s %-6s %-10s %9ld %11.2f %10.2f\n",
                 spf("%d-%d", q.age_lo, q.age_hi - 1).c_str(), q.from,
                 gof_group_label(d, q.group).c_str(), length_name(q.length),
                 destinations(c, {}).c_str(), c.observed, c.expected, c.contribution);
  if (!g.largest_cells.empty()) {
    out.log.pf("The cells that contribute most:\n");
    // largest_cells and largest_groups run in parallel: entry k of the second is the index in
    // g.test.groups of the group that owns cell k, and supplies its ages, origin and length.
    for (std::size_t k = 0; k < g.largest_cells.size(); ++k) {
      const GofGroup& q = g.test.groups[static_cast<std::size_t>(g.largest_groups[k])];
      const GofCell& c = g.largest_cells[k];
      out.log.pf(
          "  age %d-%d, %s, %s intervals, %d -> %s: observed %ld, expected %.2f, "
          "(O-E)^2/E %.2f\n",
          q.age_lo, q.age_hi - 1, gof_group_label(d, q.group).c_str(), length_name(q.length),
          q.from, destinations(c, {}).c_str(), c.observed, c.expected, c.contribution);
    }
  }
  if (g.replicates > 0) {
    // Sorts a copy because g is const. A positive replicate count must come with at least one
    // statistic, since the quantiles and back() read from this vector.
    std::vector<double> sorted = g.replicate_statistics;
    std::sort(sorted.begin(), sorted.end());
    // Takes the nearest order statistic without interpolating. With 100 replicates, q = 0.95 gives
    // 94.05 and so index 94, the 95th smallest; q = 0.5 gives 49.5, which lround takes to 50.
    const auto at = [&](double q) {
      return sorted[static_cast<std::size_t>(
          std::lround(q * static_cast<double>(sorted.size() - 1)))];
    };
    out.log.pf(
        "Bootstrap: %d replicates simulated from the estimates (seed %llu)%s; their statistic: "
        "median %.2f, 95th percentile %.2f, largest %.2f\n",
        g.replicates, static_cast<unsigned long long>(g.seed),
        g.refitted ? ", each refitted by one Newton step" : ", not refitted", at(0.5), at(0.95),
        sorted.back());
  }
  // Passed through "%s" so that a percent sign in the finished sentence is not read as a format.
  out.alert_and_log("%s", goodness_of_fit_total(g).c_str());
  out.alert_and_log("%s", goodness_of_fit_verdict(g).c_str());
}

Status write_goodness_of_fit_csv(const GoodnessOfFit& g, const RunLabels& labels,
                                 const std::vector<std::string>& state_names, Sink& out) {
  File f = open_tidy("goodness_of_fit.csv", out);
  // A table that cannot be opened still returns ok, so its absence does not count as a failure of
  // the run.
  if (!f.is_open()) return Status::ok();
  const GofDesign& d = g.design;
  std::vector<std::string> head;
  for (const int c : d.columns) head.push_back(covariate_name(labels, c));
  for (const char* h :
       {"age_lo", "age_hi", "interval", "from", "to", "observed", "expected", "contribution"})
    head.push_back(h);
  csv_header(f, head);
  for (const GofGroup& q : g.test.groups)
    for (const GofCell& c : q.cells) {
      std::vector<std::string> r;
      // Covariate values come first, in the order of d.columns, as in the header; both loops must
      // change together or the columns shift.
      for (std::size_t k = 0; k < d.columns.size(); ++k)
        r.push_back(csv_text(level_label(labels, d.columns[k],
                                         d.groups[static_cast<std::size_t>(q.group)][k])));
      r.push_back(csv_int(q.age_lo));
      // Written as stored, so the band that the log shows as "70-74" has 70 and 75 here.
      r.push_back(csv_int(q.age_hi));
      r.push_back(length_name(q.length));
      r.push_back(csv_text(state_name(state_names, q.from)));
      r.push_back(csv_text(destinations(c, state_names)));
      r.push_back(csv_int(c.observed));
      r.push_back(csv_number(c.expected));
      r.push_back(csv_number(c.contribution));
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
  // Each pair ends in a space to separate it from the next; the last one is trimmed because the
  // message puts " (" straight after the group.
  std::string group = heading_pairs(cov, d.combination, "V%d=%d ");
  while (!group.empty() && group.back() == ' ') group.pop_back();
  const std::string name = state_name(state_names, d.state);
  // A state without a name comes back as its bare number, so "state " is put in front to read "for
  // state 2 at age 72".
  const std::string state = name == std::to_string(d.state) ? "state " + name : name;
  return spf(
      "Prevalence: the largest standardised difference between the observed and the stable "
      "prevalence is z = %.2f for %s at age %d%s%s (observed %.3f from %d interviews, model "
      "%.3f); %d cells compared, %d skipped (%s)\n",
      d.z, state.c_str(), d.age, group.empty() ? "" : ", ", group.c_str(), d.observed, d.interviews,
      d.model, d.compared, d.skipped, rule.c_str());
}

}  // namespace movra
