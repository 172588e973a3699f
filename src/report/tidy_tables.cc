#include "report/tidy_tables.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "config/model_formula.h"
#include "config/parameters.h"
#include "data/combinations.h"
#include "report/csv.h"

namespace movra {
namespace {

// The names of the covariate columns, one per effective covariate: its name
// from the names block, else "V<column>"; "covariate_<name>" when the name is
// that of a column of the table itself (`tail`: a covariate named "group" in
// transitions.csv), and "V<column>" when that is taken too.
std::vector<std::string> covariate_columns(const CovTables& cov,
                                           const std::vector<std::string>& tail = {}) {
  std::vector<std::string> names;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z) {
    const int column = cov.coding.Tvaraff[z];
    std::string name = covariate_name(cov.terms.labels, column);
    const auto taken = [&](const std::string& n) {
      return std::find(tail.begin(), tail.end(), n) != tail.end() ||
             std::find(names.begin(), names.end(), n) != names.end();
    };
    if (taken(name)) name = "covariate_" + name;
    if (taken(name)) name = "V" + std::to_string(column);
    names.push_back(name);
  }
  return names;
}

// The header: the covariate columns, then `tail`.
std::vector<std::string> covariate_header(const CovTables& cov,
                                          const std::vector<std::string>& tail) {
  std::vector<std::string> head = covariate_columns(cov, tail);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The values of the effective covariates in combination k: the labels of
// their codes from the names block, else the codes.
std::vector<std::string> covariate_values(const CovTables& cov, int k) {
  std::vector<std::string> values;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z) {
    const int column = cov.coding.Tvaraff[z];
    values.push_back(csv_text(level_label(cov.terms.labels, column, comb_code(cov, k, z))));
  }
  return values;
}

// The name of state s (1..), or its number when `names` has no entry.
std::string state(const std::vector<std::string>& names, int s) {
  // State 2 reads names[1]. A state of 0 would wrap to a huge index and so also fall back to its
  // number instead of reading out of bounds. The text returned has already been through csv_text,
  // so callers push it as it is.
  const std::size_t at = static_cast<std::size_t>(s - 1);
  return csv_text(at < names.size() ? names[at] : std::to_string(s));
}

// `head` followed by `tail`.
std::vector<std::string> joined(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
  // `head` is a copy, so a caller can build the covariate fields once per combination and reuse
  // them for every record.
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The scale of a derived figure's delta-method interval.
enum class Scale { kParameter, kYears, kProbability };

// The estimate, its SE and the 95 % bounds: normal for a parameter, on the
// log scale for years, on the logit scale for probabilities
// (indicators/intervals.h).
void estimate_fields(std::vector<std::string>& r, double x, double se, Scale scale) {
  const Interval iv = scale == Scale::kParameter ? normal_interval(x, se)
                      : scale == Scale::kYears   ? years_interval(x, se)
                                                 : probability_interval(x, se);
  r.push_back(csv_number(x));
  r.push_back(csv_number(se));
  r.push_back(csv_number(iv.lower));
  r.push_back(csv_number(iv.upper));
}

// The time `sec` (seconds since the epoch) in local time, ISO 8601 with the
// offset from UTC: "2027-01-03T14:05:09+0100".
std::string local_time_iso8601(long sec) {
  const std::time_t t = static_cast<std::time_t>(sec);
  std::tm tm{};
  char text[40] = "";
  if (localtime_r(&t, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &tm);
  return text;
}

// The simulation and bootstrap bounds of one derived table, taken in
// order: the fields sim_lower and sim_upper, then boot_lower, boot_upper and
// boot_se of each record, empty without draws or replicates.
struct SimCursor {
  const std::vector<double>* lower = nullptr;
  const std::vector<double>* upper = nullptr;
  const std::vector<double>* boot_lower = nullptr;
  const std::vector<double>* boot_upper = nullptr;
  const std::vector<double>* boot_se = nullptr;
  std::size_t at = 0;
  void add(std::vector<std::string>& r) {
    if (lower != nullptr && at < lower->size() && at < upper->size()) {
      r.push_back(csv_number((*lower)[at]));
      r.push_back(csv_number((*upper)[at]));
    } else {
      r.push_back("");
      r.push_back("");
    }
    if (boot_lower != nullptr && at < boot_lower->size() && at < boot_upper->size() &&
        at < boot_se->size()) {
      r.push_back(csv_number((*boot_lower)[at]));
      r.push_back(csv_number((*boot_upper)[at]));
      r.push_back(csv_number((*boot_se)[at]));
    } else {
      r.push_back("");
      r.push_back("");
      r.push_back("");
    }
    ++at;
  }
};

// The cursor over the table `table` of `sim` and `boot` (none: empty
// fields).
SimCursor sim_cursor(const SimulationIntervals* sim, const BootstrapIntervals* boot,
                     std::vector<double> DerivedTables::*table) {
  SimCursor c;
  if (sim != nullptr && sim->draws > 0) {
    c.lower = &(sim->lower.*table);
    c.upper = &(sim->upper.*table);
  }
  if (boot != nullptr && boot->replicates > 0) {
    c.boot_lower = &(boot->lower.*table);
    c.boot_upper = &(boot->upper.*table);
    c.boot_se = &(boot->se.*table);
  }
  return c;
}

// The weights of a total or of a mortality row.
std::string weights_of(int popbased, int mov_average) {
  // The smoothing flag matters only when popbased is 1; for other values it is ignored and the
  // weights are "stable".
  if (popbased != 1) return "stable";
  return mov_average != 0 ? "population_smoothed" : "population";
}

}  // namespace

void write_tidy_readme(Sink& out) {
  const std::string name = std::string(kTidyDir) + "/" + kTidyReadme;
  for (const WrittenFile& w : out.written)
    if (w.path.ends_with(name)) return;
  File f(name, "w");
  if (!f.is_open()) return;  // the tables' own opens report the folder
  f.pf("%s",
       "The tables of this run, one record per value and one column per variable\n"
       "(CSV: comma-separated, a header row, CRLF line ends, a missing value as an\n"
       "empty field, truth values TRUE / FALSE).\n"
       "\n"
       "Their columns are described in docs/formats.md of Movra, section \"Tidy tables\".\n"
       "\n"
       "In R:      est <- read.csv(\"estimates.csv\")\n"
       "In Python: import pandas as pd; est = pd.read_csv(\"estimates.csv\")\n");
  static_cast<void>(close_result(f, out));  // a note: its loss does not stop the run
}

// Opens csv/<base> for writing, creating the folder when it is missing;
// reports a file that cannot be created.
File open_tidy(const char* base, Sink& out) {
  // A folder that cannot be made shows as the file that cannot be opened.
  if (mkdir(kTidyDir, 0755) != 0) {
  }
  write_tidy_readme(out);
  const std::string name = std::string(kTidyDir) + "/" + base;
  File f(name, "w");
  if (!f.is_open())
    out.alert_and_log("Problem with tidy table %s: %s\n", name.c_str(), std::strerror(errno));
  return f;
}

// Gives the same text as the fallback in state(): for ns = 3 the names are "1", "2", "3".
std::vector<std::string> default_state_names(int ns) {
  std::vector<std::string> names;
  for (int s = 1; s <= ns; ++s) names.push_back(std::to_string(s));
  return names;
}

namespace {

// The columns of csv/estimates.csv, each a name and its field of a row;
// the figures that need the standard error are left empty when it is not
// se_valid.
struct EstimateColumn {
  const char* name;
  std::string (*field)(const EstimateRow& r, const std::vector<std::string>& state_names);
};

// The figure `v` of row r, empty when r's standard error cannot be used.
std::string if_valid(const EstimateRow& r, double v) {
  return csv_number(r.se_valid ? v : std::nan(""));
}

const EstimateColumn kEstimateColumns[] = {
    {"from", [](const EstimateRow& r, const auto& n) { return state(n, r.i); }},
    {"to", [](const EstimateRow& r, const auto& n) { return state(n, r.j); }},
    {"term", [](const EstimateRow& r, const auto&) { return csv_text(r.term); }},
    {"label", [](const EstimateRow& r, const auto&) { return r.label; }},
    {"estimate", [](const EstimateRow& r, const auto&) { return csv_number(r.estimate); }},
    {"se", [](const EstimateRow& r, const auto&) { return if_valid(r, r.se); }},
    {"lower", [](const EstimateRow& r, const auto&) { return if_valid(r, r.ci.lower); }},
    {"upper", [](const EstimateRow& r, const auto&) { return if_valid(r, r.ci.upper); }},
    {"z", [](const EstimateRow& r, const auto&) { return if_valid(r, r.z); }},
    {"p_value", [](const EstimateRow& r, const auto&) { return if_valid(r, r.p_value); }},
    {"odds_ratio", [](const EstimateRow& r, const auto&) { return csv_number(r.odds_ratio); }},
    {"odds_ratio_lower",
     [](const EstimateRow& r, const auto&) { return if_valid(r, r.odds_ratio_ci.lower); }},
    {"odds_ratio_upper",
     [](const EstimateRow& r, const auto&) { return if_valid(r, r.odds_ratio_ci.upper); }},
    {"se_valid", [](const EstimateRow& r, const auto&) { return csv_bool(r.se_valid); }},
    {"role",
     [](const EstimateRow& r, const auto&) { return std::string(parameter_role_name(r.role)); }},
};

}  // namespace

Status write_estimates_csv(const EstimatesTable& table, const std::vector<std::string>& state_names,
                           Sink& out) {
  File f = open_tidy("estimates.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  std::vector<std::string> header;
  for (const EstimateColumn& col : kEstimateColumns) header.push_back(col.name);
  csv_header(f, header);
  for (const EstimateRow& r : table.rows) {
    std::vector<std::string> fields;
    for (const EstimateColumn& col : kEstimateColumns) fields.push_back(col.field(r, state_names));
    csv_record(f, fields);
  }
  return close_result(f, out);
}

void write_fit_summary(const Fit& fit, const EstimatesTable& table, const ModelDims& dims,
                       const std::vector<std::string>& state_names, Sink& out) {
  const Parameters& par = fit.params;
  auto name = [&](int s) {
    const std::size_t at = static_cast<std::size_t>(s - 1);
    return at < state_names.size() ? state_names[at] : std::to_string(s);
  };
  out.alert_and_log(
      "\nSummary of the fit (95 %% interval: estimate -/+ 1.96 SE; odds ratio: exp(estimate)):\n");
  // The columns of the transition and the term widen for long names.
  int sw = 20, tw = 10;
  for (int i = 1; i <= dims.nlstate; ++i)
    for (int j = 1; j <= dims.nstates(); ++j)
      sw = std::max(sw, static_cast<int>((name(i) + "->" + name(j)).size()));
  for (const EstimateRow& r : table.rows) tw = std::max(tw, static_cast<int>(r.term.size()));
  out.alert_and_log("%-5s %-*s %-*s %12s %10s %25s %12s\n", "label", sw, "transition", tw, "term",
                    "estimate", "SE", "95 % interval", "odds ratio");
  // The standard errors of a covariance that is not valid are shown, each
  // line flagged "!", not only the ones that are not numbers.
  const char* flag = table.covariance_valid ? "" : " !";
  for (const EstimateRow& r : table.rows) {
    const std::string transition = name(r.i) + "->" + name(r.j);
    std::string mark;
    switch (r.role) {
      case ParameterRole::kForbidden:
        out.alert_and_log("%-5s %-*s %-*s %12s %10s %25s %12s (forbidden: probability 0)\n",
                          r.label.c_str(), sw, transition.c_str(), tw, r.term.c_str(), "-", "-",
                          "-", "-");
        continue;
      case ParameterRole::kFixed:
        out.alert_and_log("%-5s %-*s %-*s %12.6f %10s %25s %12.6g (fixed)\n", r.label.c_str(), sw,
                          transition.c_str(), tw, r.term.c_str(), r.estimate, "-", "-",
                          r.odds_ratio);
        continue;
      case ParameterRole::kShared:
        mark = std::string(flag) + " (shared: =" + r.shared_with + ")";
        break;
      case ParameterRole::kFree:
        mark = flag;
        break;
    }
    if (std::isfinite(r.se))
      out.alert_and_log("%-5s %-*s %-*s %12.6f %10.6f   [%10.6f, %10.6f] %12.6g%s\n",
                        r.label.c_str(), sw, transition.c_str(), tw, r.term.c_str(), r.estimate,
                        r.se, r.ci.lower, r.ci.upper, r.odds_ratio, mark.c_str());
    else
      out.alert_and_log("%-5s %-*s %-*s %12.6f %10s %25s %12.6g%s\n", r.label.c_str(), sw,
                        transition.c_str(), tw, r.term.c_str(), r.estimate, "-", "-", r.odds_ratio,
                        mark.c_str());
  }
  if (!table.covariance_valid)
    out.alert_and_log(
        "! not valid: the Hessian is not positive definite (or nearly singular), so these "
        "standard errors and intervals mean nothing; see the Hessian verdict.\n");
  const bool at_start = !maximised(fit);
  const double m2logl = m2logl_at_estimates(fit);
  const int nfree = fit.free_parameters;
  if (nfree == par.npar)
    out.alert_and_log("-2 log L = %.6f%s, AIC = %.6f (%d parameters)\n", m2logl,
                      at_start ? " (at the parameters as given)" : "", fit.aic, par.npar);
  else if (!dims.any_forbidden())
    out.alert_and_log(
        "-2 log L = %.6f%s, AIC = %.6f (%d free parameters of %d: the fixed ones and all but one "
        "of each shared group are not counted)\n",
        m2logl, at_start ? " (at the parameters as given)" : "", fit.aic, nfree, par.npar);
  else
    out.alert_and_log(
        "-2 log L = %.6f%s, AIC = %.6f (%d free parameters of %d: those of the forbidden moves "
        "%s, the fixed ones and all but one of each shared group are not counted)\n",
        m2logl, at_start ? " (at the parameters as given)" : "", fit.aic, nfree, par.npar,
        forbidden_moves_text(dims).c_str());
  if (!at_start) out.alert_and_log("%s", convergence_verdict(fit).c_str());
  const HessianVerdict& h = fit.hessian;
  if (!h.computed) {
    out.alert_and_log(nfree == 0 && par.npar > 0
                          ? "Hessian: not computed (every parameter is fixed): no standard errors\n"
                          : "Hessian: not computed (mle=0): no standard errors\n");
  } else if (standard_errors_valid(h)) {
    out.alert_and_log("Hessian: positive definite: the standard errors are valid\n");
  } else {
    // The legacy label of parameter k of the layout.
    auto label = [&](int k) {
      return k >= 1 && k <= par.npar ? parameter_label(k, dims) : std::to_string(k);
    };
    std::string which;
    for (const int k : h.nonpositive_variances) which += " " + label(k);
    std::string carried;
    for (const int k : h.spectrum.offending_parameters) carried += " " + label(k);
    out.alert_and_log("Hessian: %s: the standard errors are not valid%s%s%s%s\n",
                      h.positive_definite ? "nearly singular" : "not positive definite",
                      which.empty() ? "" : "; variance not positive for", which.c_str(),
                      carried.empty() ? "" : "; not determined by the data:", carried.c_str());
  }
}

Status write_covariance_csv(const Fit& fit, const ModelDims& dims, Sink& out) {
  File f = open_tidy("covariance.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, {"label_i", "label_j", "value"});
  const int ns = dims.nstates();
  std::vector<std::string> labels;  // in the layout order, index at - 1
  for (int i = 1; i <= dims.nlstate; ++i)
    for (int j = 1; j <= ns; ++j)
      if (j != i)
        for (int c = 1; c <= dims.ncovmodel; ++c) labels.push_back(coefficient_label(i, j, c));
  const nr::Matrix& m = fit.params.covmat;
  const int npar = static_cast<int>(labels.size());
  if (!m.empty() && m.rhi() >= npar && m.chi() >= npar)
    for (int a = 1; a <= npar; ++a)
      for (int b = 1; b <= a; ++b)
        csv_record(f, {labels[static_cast<std::size_t>(a - 1)],
                       labels[static_cast<std::size_t>(b - 1)], csv_number(m[a][b])});
  return close_result(f, out);
}

Status write_fit_csv(const Fit& fit, const FitCounts& counts, const Settings& s, Sink& out) {
  File f = open_tidy("fit.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  // free_parameters came after the first columns: it stays after them, so
  // that they keep their places.
  csv_header(
      f, {"individuals", "contributions", "parameters", "minus_two_log_likelihood_start",
          "minus_two_log_likelihood", "aic", "bic", "iterations", "converged", "hessian_computed",
          "hessian_positive_definite", "mle", "stepm", "prevalence_max_z", "free_parameters",
          "gof_statistic", "gof_df", "gof_p", "data_fingerprint"});
  // The likelihood and the criteria at the optimum: empty without a
  // maximisation (the likelihood at the start has its own column).
  const bool at_optimum = maximised(fit);
  const double none = std::nan("");
  csv_record(f,
             {csv_int(fit.individuals), csv_int(fit.contributions), csv_int(fit.params.npar),
              csv_number(fit.m2logl_start), csv_number(at_optimum ? fit.m2logl : none),
              csv_number(at_optimum ? fit.aic : none), csv_number(at_optimum ? fit.bic : none),
              csv_int(fit.iterations), csv_bool(fit.stop == MinimiserStop::kConverged),
              csv_bool(fit.hessian.computed),
              fit.hessian.computed ? csv_bool(fit.hessian.positive_definite) : "", csv_int(s.mle),
              csv_int(s.stepm), csv_number(counts.prevalence_max_z), csv_int(fit.free_parameters),
              csv_number(counts.gof_statistic), counts.gof_df > 0 ? csv_int(counts.gof_df) : "",
              csv_number(counts.gof_p), csv_text(counts.data_fingerprint)});
  return close_result(f, out);
}

Status write_run_csv(const RunRecord& run, Sink& out) {
  File f = open_tidy("run.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, {"version", "started", "options", "threads", "seconds"});
  csv_record(f, {csv_text(run.version), csv_text(local_time_iso8601(run.start_sec)),
                 csv_text(run.options), csv_int(run.threads), std::to_string(run.seconds)});
  return close_result(f, out);
}

Status write_stable_prevalence_csv(const StablePrevalenceTable& pl,
                                   const StablePrevalenceVarianceTable& vpl, const CovTables& cov,
                                   const std::vector<std::string>& state_names, Sink& out,
                                   const SimulationIntervals* sim, const BootstrapIntervals* boot) {
  File f = open_tidy("prevalence_stable.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(
      f, covariate_header(cov, {"age", "state", "prevalence", "se", "lower", "upper", "passes",
                                "sim_lower", "sim_upper", "boot_lower", "boot_upper", "boot_se"}));
  SimCursor simc = sim_cursor(sim, boot, &DerivedTables::stable);
  for (std::size_t b = 0; b < pl.blocks.size(); ++b) {
    const int k = static_cast<int>(b) + 1;
    const std::vector<std::string> cv = covariate_values(cov, k);
    for (const StablePrevalenceRow& row : pl.blocks[b]) {
      // The variance row of the same age, when vpl has one.
      const StablePrevalenceVarianceRow* v = nullptr;
      if (b < vpl.blocks.size())
        for (const StablePrevalenceVarianceRow& w : vpl.blocks[b])
          if (w.age == row.age) v = &w;
      for (int i = 1; i <= pl.nlstate; ++i) {
        std::vector<std::string> r = joined(cv, {csv_number(row.age), state(state_names, i)});
        estimate_fields(r, row.pl[i], v != nullptr ? standard_error(v->var[i]) : std::nan(""),
                        Scale::kProbability);
        r.push_back(csv_int(row.passes));
        simc.add(r);
        csv_record(f, r);
      }
    }
  }
  return close_result(f, out);
}

Status write_hstep_probabilities_csv(const HstepTable& t, const CovTables& cov,
                                     const std::vector<std::string>& state_names, Sink& out) {
  File f = open_tidy("probabilities_hstep.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, covariate_header(cov, {"age", "horizon", "from", "to", "probability"}));
  for (std::size_t c = 0; c < t.combinations.size(); ++c) {
    const std::vector<std::string> cv = covariate_values(cov, static_cast<int>(c) + 1);
    for (const HstepBlock& b : t.combinations[c])
      for (int h = 0; h <= b.nh; ++h)
        for (int i = 1; i <= t.nlstate; ++i)
          for (int j = 1; j <= t.ns; ++j)
            csv_record(f, joined(cv, {csv_number(b.x),
                                      csv_number(b.age[static_cast<std::size_t>(h)] - b.x),
                                      state(state_names, i), state(state_names, j),
                                      csv_number(b.p[i][j][h])}));
  }
  return close_result(f, out);
}

Status write_onestep_probabilities_csv(const OneStepProbabilities& t, const CovTables& cov,
                                       const std::vector<std::string>& state_names, Sink& out,
                                       const SimulationIntervals* sim,
                                       const BootstrapIntervals* boot) {
  File f = open_tidy("probabilities_onestep.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(
      f, covariate_header(cov, {"age", "from", "to", "probability", "se", "lower", "upper",
                                "sim_lower", "sim_upper", "boot_lower", "boot_upper", "boot_se"}));
  SimCursor simc = sim_cursor(sim, boot, &DerivedTables::onestep);
  for (std::size_t c = 0; c < t.combinations.size(); ++c) {
    const std::vector<std::string> cv = covariate_values(cov, static_cast<int>(c) + 1);
    for (const OneStepAgeRow& row : t.combinations[c].rows)
      for (int i = 1; i <= t.nlstate; ++i)
        for (int j = 1; j <= t.ns; ++j) {
          const int m = (i - 1) * t.ns + j;
          std::vector<std::string> r =
              joined(cv, {csv_int(row.age), state(state_names, i), state(state_names, j)});
          estimate_fields(r, row.prob[m], standard_error(row.cov[m][m]), Scale::kProbability);
          simc.add(r);
          csv_record(f, r);
        }
  }
  return close_result(f, out);
}

void write_expectancy_summary(const std::vector<HealthExpectancies>& health, const CovTables& cov,
                              const std::vector<std::string>& state_names,
                              const SimulationIntervals* sim, Sink& out) {
  const bool any = std::any_of(health.begin(), health.end(),
                               [](const HealthExpectancies& he) { return he.computed; });
  if (!any) return;
  const bool draws = sim != nullptr && sim->draws > 0;
  auto name = [&](int s) {
    const std::size_t at = static_cast<std::size_t>(s - 1);
    return at < state_names.size() ? state_names[at] : std::to_string(s);
  };
  auto cell = [](double x, Interval iv) {
    char b[64];
    if (std::isfinite(x) && std::isfinite(iv.lower) && std::isfinite(iv.upper))
      std::snprintf(b, sizeof b, "%.2f [%.2f, %.2f]", x, iv.lower, iv.upper);
    else if (std::isfinite(x))
      std::snprintf(b, sizeof b, "%.2f [-]", x);
    else
      std::snprintf(b, sizeof b, "-");
    return std::string(b);
  };
  out.progress(
      "\nTotal expectancy from each starting state (years, 95 %% interval on the log scale%s):\n",
      draws ? "; sim: the percentiles over the draws" : "");
  // The position of the total e_i. of (combination, age, i) in the
  // simulation bounds: per combination, age and state, nlstate + 1 figures.
  std::size_t offset = 0;
  for (const HealthExpectancies& he : health) {
    const int nl = he.nlstate;
    const std::size_t width = static_cast<std::size_t>(nl + 1);
    const std::size_t base = offset;
    if (!he.computed) continue;
    offset += static_cast<std::size_t>(he.b1 - he.b0 + 1) * static_cast<std::size_t>(nl) * width;
    const std::string heading = group_text(cov, he.k, "=", " ");
    out.progress("%s\n", heading.empty() ? "all individuals" : heading.c_str());
    out.progress("%5s", "age");
    // Columns padded but the last, so that no line ends in blanks.
    const auto column = [&](int i) { return i < nl ? (draws ? 44 : 24) : 0; };
    for (int i = 1; i <= nl; ++i) out.progress("  %-*s", column(i), ("from " + name(i)).c_str());
    out.progress("\n");
    std::vector<int> ages;
    for (int a = (he.b0 + 9) / 10 * 10; a <= he.b1; a += 10) ages.push_back(a);
    if (ages.empty() && he.b0 <= he.b1) ages.push_back(he.b0);
    for (const int a : ages) {
      out.progress("%5d", a);
      for (int i = 1; i <= nl; ++i) {
        const bool totals = !he.total.empty() && !he.total_var.empty();
        const double x = totals ? he.total[i][a] : std::nan("");
        std::string c =
            cell(x, years_interval(x, standard_error(totals ? he.total_var[i][a] : std::nan(""))));
        if (draws) {
          const std::size_t at =
              base +
              (static_cast<std::size_t>(a - he.b0) * nl + static_cast<std::size_t>(i - 1)) * width +
              static_cast<std::size_t>(nl);
          const bool has = at < sim->lower.expectancy.size() && std::isfinite(x);
          char b[48];
          if (has && std::isfinite(sim->lower.expectancy[at]) &&
              std::isfinite(sim->upper.expectancy[at]))
            std::snprintf(b, sizeof b, " sim [%.2f, %.2f]", sim->lower.expectancy[at],
                          sim->upper.expectancy[at]);
          else
            std::snprintf(b, sizeof b, " sim [-]");
          c += b;
        }
        out.progress("  %-*s", column(i), c.c_str());
      }
      out.progress("\n");
    }
  }
}

Status write_transitions_csv(const ObservedTransitions& obs, const CovTables& cov,
                             const std::vector<std::string>& state_names, Sink& out) {
  File f = open_tidy("transitions.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  const std::vector<std::string> tail = {"from", "to", "events", "person_years"};
  const std::vector<std::string> columns = covariate_columns(cov, joined({"group"}, tail));
  csv_header(f, joined(joined({"group"}, columns), tail));
  auto rows = [&](const std::string& group, const std::vector<std::string>& cv,
                  const TransitionCounts& t) {
    for (int i = 1; i <= t.nlstate; ++i)
      for (int j = 1; j <= t.nstates; ++j)
        csv_record(
            f, joined(joined({group}, cv), {state(state_names, i), state(state_names, j),
                                            std::to_string(t.at(i, j)), csv_number(t.years(i))}));
  };
  rows("all", std::vector<std::string>(columns.size()), obs.total);
  for (std::size_t h = 0; h < obs.by_combination.size(); ++h)
    rows(std::to_string(h + 1), covariate_values(cov, static_cast<int>(h) + 1),
         obs.by_combination[h]);
  return close_result(f, out);
}

Status write_forecast_csv(const PrevalenceForecast& fc, const CovTables& cov,
                          const std::vector<std::string>& state_names, Sink& out,
                          const SimulationIntervals* sim, const BootstrapIntervals* boot) {
  if (fc.outcome != PrevalenceForecast::Outcome::kProjected) return Status::ok();
  File f = open_tidy("forecast.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, covariate_header(cov, {"year", "age", "from", "to", "probability", "sim_lower",
                                       "sim_upper", "boot_lower", "boot_upper", "boot_se"}));
  SimCursor simc = sim_cursor(sim, boot, &DerivedTables::forecast);
  for (std::size_t c = 0; c < fc.blocks.size(); ++c) {
    const std::vector<std::string> cv = covariate_values(cov, static_cast<int>(c) + 1);
    for (const ForecastYear& fy : fc.blocks[c])
      for (const ForecastRow& row : fy.rows) {
        // values: for each state j, P_1j .. P_nlstate,j, then p.j.
        std::size_t at = 0;
        for (int j = 1; j <= fc.ns; ++j) {
          for (int i = 1; i <= fc.nlstate + 1 && at < row.values.size(); ++i, ++at) {
            std::vector<std::string> r =
                joined(cv, {csv_number(fy.year), csv_number(row.age),
                            i <= fc.nlstate ? state(state_names, i) : "all", state(state_names, j),
                            csv_number(row.values[at])});
            simc.add(r);
            csv_record(f, r);
          }
        }
      }
  }
  return close_result(f, out);
}

Status write_observed_prevalence_csv(const FrequencySummary& fs, const CovTables& cov,
                                     const std::vector<std::string>& state_names, Sink& out) {
  File f = open_tidy("prevalence_observed.csv", out);
  if (!f.is_open()) return Status::exit(ExitStatus::kFailure);
  csv_header(f, covariate_header(cov, {"age", "state", "prevalence", "count", "total"}));
  for (int k = 1; k <= fs.ncomb() && fs.has_classes; ++k) {
    const std::vector<std::string> cv = covariate_values(cov, k);
    for (int x = fs.a0; x <= fs.a1; ++x) {
      // As in the "p" file: the pairs of waves counted at x (the missing
      // destination left out) decide whether there is a prevalence; N sums
      // the interviews of the live states.
      double t = 0.0, n = 0.0;
      for (int j = 1; j <= fs.nlstate; ++j) {
        for (int b = 0; b <= fs.ns; ++b) t += fs.F(k, j, b, x);
        n += fs.Q(k, j, x);
      }
      for (int j = 1; j <= fs.nlstate; ++j) {
        const double q = fs.Q(k, j, x);
        csv_record(
            f, joined(cv, {csv_int(x), state(state_names, j), t >= 1e-5 ? csv_number(q / n) : "",
                           csv_number(q), csv_number(n)}));
      }
    }
  }
  return close_result(f, out);
}

TidyExpectancyFiles open_tidy_expectancies(const CovTables& cov, Sink& out,
                                           const SimulationIntervals* sim,
                                           const BootstrapIntervals* boot) {
  TidyExpectancyFiles f{open_tidy("expectancies.csv", out), open_tidy("mortality.csv", out)};
  csv_header(f.expectancies,
             covariate_header(
                 cov, {"age", "from", "state", "expectancy", "se", "lower", "upper", "weights",
                       "sim_lower", "sim_upper", "boot_lower", "boot_upper", "boot_se"}));
  csv_header(f.mortality, covariate_header(cov, {"age", "to", "probability", "se", "lower", "upper",
                                                 "weights", "sim_lower", "sim_upper", "boot_lower",
                                                 "boot_upper", "boot_se"}));
  f.sim = sim;
  f.boot = boot;
  return f;
}

void add_tidy_expectancies(TidyExpectancyFiles& f, const HealthExpectancies& he,
                           const TotalExpectancies& te, int popbased, int mov_average,
                           const CovTables& cov, const std::vector<std::string>& state_names) {
  const std::vector<std::string> cv = covariate_values(cov, he.k);
  const int nl = he.nlstate;
  SimCursor simc = sim_cursor(f.sim, f.boot, &DerivedTables::expectancy);
  simc.at = f.at_expectancy;
  if (he.computed)
    for (int a = he.b0; a <= he.b1; ++a)
      for (int i = 1; i <= nl; ++i) {
        // e_i1 .. e_i,nlstate, then the total e_i. from state i.
        for (int j = 0; j <= nl; ++j) {
          const bool total = j == nl;
          std::vector<std::string> r = joined(
              cv, {csv_int(a), state(state_names, i), total ? "all" : state(state_names, j + 1)});
          if (total)
            estimate_fields(r, he.total[i][a], standard_error(he.total_var[i][a]), Scale::kYears);
          else
            estimate_fields(r, he.e[i][j + 1][a], standard_error(he.var[i][j + 1][a]),
                            Scale::kYears);
          r.push_back("");
          simc.add(r);
          csv_record(f.expectancies, r);
        }
      }
  f.at_expectancy = simc.at;
  SimCursor simt = sim_cursor(f.sim, f.boot, &DerivedTables::total);
  simt.at = f.at_total;
  const std::string w = weights_of(popbased, mov_average);
  for (const TotalExpectancyRow& row : te.rows) {
    for (int j = 0; j <= te.nlstate; ++j) {
      std::vector<std::string> r =
          joined(cv, {csv_number(row.age), "all", j == 0 ? "all" : state(state_names, j)});
      if (j == 0)
        estimate_fields(r, row.total, standard_error(row.total_var), Scale::kYears);
      else
        estimate_fields(r, row.e[j], standard_error(row.var[j]), Scale::kYears);
      r.push_back(w);
      simt.add(r);
      csv_record(f.expectancies, r);
    }
  }
  f.at_total = simt.at;
}

void add_tidy_mortality(TidyExpectancyFiles& f, const ExpectancyVariances& var, int mov_average,
                        const CovTables& cov, const std::vector<std::string>& state_names) {
  if (!var.computed) return;
  const std::vector<std::string> cv = covariate_values(cov, var.k);
  const std::string w = weights_of(var.popbased, mov_average);
  SimCursor simc = sim_cursor(f.sim, f.boot, &DerivedTables::mortality);
  simc.at = f.at_mortality;
  for (const VarianceRow& row : var.rows)
    for (int j = var.nlstate + 1; j <= var.ns; ++j) {
      std::vector<std::string> r =
          joined(cv, {csv_int(static_cast<int>(row.age)), state(state_names, j)});
      estimate_fields(r, row.death[j], standard_error(row.death_var[j]), Scale::kProbability);
      r.push_back(w);
      simc.add(r);
      csv_record(f.mortality, r);
    }
  f.at_mortality = simc.at;
}

Status close_tidy_expectancies(TidyExpectancyFiles& f, Sink& out) {
  // Both files are closed before either status is looked at, so a failure on the first does not
  // leave the second open. When both fail, the status of the expectancies is returned.
  const Status a = close_result(f.expectancies, out);
  const Status b = close_result(f.mortality, out);
  return a.is_ok() ? b : a;
}

}  // namespace movra
