// The tidy tables: beside the legacy result files, one CSV per table in the
// folder csv/ of the result directory (the working directory while the
// tables are written), in long form: one record per value, one column per
// variable. The format of every field is report/csv.h's (RFC 4180, shortest
// round-trip numbers, a missing value as an empty field); the columns of
// every file are listed in docs/formats.md.
//
// Conventions shared by the writers:
// - each writer takes the same computed table as the legacy writer of the
//   same numbers, so the two files print the same doubles;
// - states are named by `state_names`, index s - 1 for state s = 1..ns
//   (live states first, then the death states); default_state_names gives
//   "1", "2", ...;
// - a table with covariate combinations starts with one column per
//   effective covariate, named "V<column>" and holding its code in the
//   combination (none without covariates);
// - the 95 % bounds `lower` and `upper` of a parameter are estimate -/+
//   kZ975 * SE (normal interval, model/estimates_table.h); those of a
//   derived figure are drawn on the log scale for years and the logit scale
//   for probabilities (indicators/intervals.h), so that they stay in range;
//   SEs are the square roots of the variances, missing when a variance is
//   not a positive number (standard_error);
// - every table of derived figures ends with `sim_lower` and `sim_upper`,
//   the percentile interval of the figure over the parameter vectors drawn
//   (forecast/simulation_intervals.h), empty without draws (`sim` null or
//   without draws), then `boot_lower`, `boot_upper` and `boot_se`, the
//   percentile interval and the standard deviation of the figure over the
//   bootstrap replicates (forecast/bootstrap.h), empty without them.
//
// Each writer creates the folder when it is missing. A file that cannot be
// created is reported ("Problem with tidy table %s: %s\n", the name and the
// reason, console and log) and skipped, and the run goes on; one that cannot
// be written completely is removed through close_result, whose status is
// returned.
#ifndef MOVRA_REPORT_TIDY_TABLES_H_
#define MOVRA_REPORT_TIDY_TABLES_H_

#include <limits>
#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "config/settings.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/intervals.h"
#include "indicators/observed_prevalence.h"
#include "indicators/observed_transitions.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"
#include "model/estimation.h"
#include "model/transition.h"

namespace movra {

// The folder of the tidy tables, relative to the result directory.
inline constexpr const char* kTidyDir = "csv";

// The note in csv/ pointing to the data dictionary.
inline constexpr const char* kTidyReadme = "README.txt";

// Writes csv/README.txt, once a run (when the sink has not yet entered it
// as written): what the tables are, where their columns are described, and
// how R and pandas read them. open_tidy calls it.
void write_tidy_readme(Sink& out);

// Opens csv/`base` for writing, creating the folder when it is missing; a
// file that cannot be created is reported ("Problem with tidy table %s:
// %s") and comes back not open.
File open_tidy(const char* base, Sink& out);

// Returns the default state names "1", "2", ..., "<ns>".
std::vector<std::string> default_state_names(int ns);

// Writes csv/estimates.csv: one record per row of `table` (the parameters
// in their layout order, config/parameters.h); the SE, the bounds, z, the
// p-value and the bounds of the odds ratio are empty when the row's SE is
// not se_valid.
Status write_estimates_csv(const EstimatesTable& table, const std::vector<std::string>& state_names,
                           Sink& out);

// Writes csv/covariance.csv: one record per element (i, j), j <= i, of the
// lower triangle of the npar x npar covariance matrix, row by row: the
// elements the result parameter file prints (the inverse of the Hessian is
// symmetric only to rounding, and its lower triangle is the one reported).
Status write_covariance_csv(const Fit& fit, const ModelDims& dims, Sink& out);

// What fit.csv holds beside the fit record: figures of other steps.
struct FitCounts {
  // The largest standardised difference between the observed and the
  // stable prevalence (indicators/prevalence_fit.h); NaN: not compared.
  double prevalence_max_z = std::numeric_limits<double>::quiet_NaN();
  // The goodness of fit (indicators/goodness_of_fit.h): its statistic, its
  // degrees of freedom and its bootstrap p-value; NaN / 0: not computed.
  double gof_statistic = std::numeric_limits<double>::quiet_NaN();
  int gof_df = 0;
  double gof_p = std::numeric_limits<double>::quiet_NaN();
  // The fingerprint of the observations (data/fingerprint.h), 16 hex
  // digits; empty: not known.
  std::string data_fingerprint = "";
};

// Writes csv/fit.csv: one record with the counts of `fit` (individuals,
// contributions, parameters), -2 log L, the AIC and the BIC (the fit's, at
// the optimum: empty without a maximisation), the iterations and the
// verdicts of `fit`, mle and stepm of `s`, the prevalence's largest
// standardised difference (empty when not compared), the number of free
// parameters, and last the goodness of fit's gof_statistic, gof_df and
// gof_p (empty when not computed) and the data_fingerprint. Nothing in it
// depends on the thread count or the clock: the same input gives the same
// bytes.
Status write_fit_csv(const Fit& fit, const FitCounts& counts, const Settings& s, Sink& out);

// The run's own facts, apart from its results.
struct RunRecord {
  std::string version;  // the program's version line
  long start_sec = 0;   // the start of the run, seconds since the epoch
  std::string options;  // the command-line options, empty when none
  int threads = 0;      // threads of the likelihood evaluations
  long seconds = 0;     // seconds since the start of the run, when the record is written
};

// Writes csv/run.csv: one record with the fields of `run`, the start in
// local time as ISO 8601 with the offset from UTC ("2027-01-03T14:05:09+0100").
Status write_run_csv(const RunRecord& run, Sink& out);

// Writes csv/prevalence_stable.csv: one record per combination, age of `pl`
// and live state, with the SE of the same age and state in `vpl` (missing
// at ages vpl does not hold).
Status write_stable_prevalence_csv(const StablePrevalenceTable& pl,
                                   const StablePrevalenceVarianceTable& vpl, const CovTables& cov,
                                   const std::vector<std::string>& state_names, Sink& out,
                                   const SimulationIntervals* sim = nullptr,
                                   const BootstrapIntervals* boot = nullptr);

// Writes csv/probabilities_hstep.csv: one record per combination, starting
// age, horizon, live state of origin and state of destination of `t`.
Status write_hstep_probabilities_csv(const HstepTable& t, const CovTables& cov,
                                     const std::vector<std::string>& state_names, Sink& out);

// Writes csv/probabilities_onestep.csv: one record per combination, age,
// live state of origin and state of destination of `t`, with the SE from
// the diagonal of the age's covariance matrix.
Status write_onestep_probabilities_csv(const OneStepProbabilities& t, const CovTables& cov,
                                       const std::vector<std::string>& state_names, Sink& out,
                                       const SimulationIntervals* sim = nullptr,
                                   const BootstrapIntervals* boot = nullptr);

// Writes csv/prevalence_observed.csv: one record per combination, age class
// a0..a1 and live state of the frequency summary `fs`, with the numbers of
// the "p" file: the prevalence Q / N (missing where the file prints NaNq: no
// pair of waves counted at that age), the count Q and the total N.
Status write_observed_prevalence_csv(const FrequencySummary& fs, const CovTables& cov,
                                     const std::vector<std::string>& state_names, Sink& out);

// Prints the summary of the fit on the console and in the log: one line per
// row of `table`, the estimates of `fit` (label, transition, term,
// estimate, standard error, 95 % interval, odds ratio exp(estimate)), then
// -2 log L with the fit's AIC and the verdicts of the minimisation and of
// the Hessian in words. The states are named by `state_names`. A parameter
// without a standard error (no Hessian, or a variance that is not
// positive) shows "-" there; when the covariance is not valid every line
// but a fixed parameter's is flagged "!", with a note after them.
void write_fit_summary(const Fit& fit, const EstimatesTable& table, const ModelDims& dims,
                       const std::vector<std::string>& state_names, Sink& out);

// Prints on the console (not in the log, not when quiet) the total
// expectancy from each starting state e_i. with its 95 % interval (log
// scale) and, when `sim` has draws, its simulation interval, for each
// combination of `health` at the ages that are multiples of 10 (the first
// age when none is): a heading line, then per combination its heading
// ("V1=0", "all individuals" without covariates), a line of column names
// and one line per age. Nothing when no table was computed.
void write_expectancy_summary(const std::vector<HealthExpectancies>& health, const CovTables& cov,
                              const std::vector<std::string>& state_names,
                              const SimulationIntervals* sim, Sink& out);

// Writes csv/transitions.csv: the transitions observed between usable
// waves, one record per group, state of origin and state reached: the
// events and the person-years at risk in the state of origin (the same on
// every record of that origin). The group "all" (covariate columns empty)
// comes first, then each covariate combination.
Status write_transitions_csv(const ObservedTransitions& obs, const CovTables& cov,
                             const std::vector<std::string>& state_names, Sink& out);

// Writes csv/forecast.csv: one record per combination, projection year,
// age reached and state j: the probability P_ij of each live state of
// origin i (`from` = i), then the probability weighted by the observed
// prevalence p.j (`from` = "all"), as in the "f" file. Nothing when the
// forecast has no blocks.
Status write_forecast_csv(const PrevalenceForecast& fc, const CovTables& cov,
                          const std::vector<std::string>& state_names, Sink& out,
                          const SimulationIntervals* sim = nullptr,
                                   const BootstrapIntervals* boot = nullptr);

// The expectancy tables, written combination by combination while the
// expectancy step computes them: open_tidy_expectancies creates
// csv/expectancies.csv and csv/mortality.csv and writes their headers (a
// file that cannot be created is reported and its rows are dropped), the
// two add_* functions write the rows of one combination, and
// close_tidy_expectancies closes both through close_result.
// The simulation bounds, when `sim` has draws, are taken in the order of
// forecast/derived_tables.h, the positions kept from one combination to the
// next.
struct TidyExpectancyFiles {
  File expectancies;
  File mortality;
  const SimulationIntervals* sim = nullptr;
  const BootstrapIntervals* boot = nullptr;
  std::size_t at_expectancy = 0, at_total = 0, at_mortality = 0;
};
TidyExpectancyFiles open_tidy_expectancies(const CovTables& cov, Sink& out,
                                           const SimulationIntervals* sim = nullptr,
                                   const BootstrapIntervals* boot = nullptr);

// Writes the rows of combination he.k: for every age and initial live
// state i, e_ij with its SE for each live state j, then the total e_i.
// (`in` = "all") with its SE (`weights` empty); then the totals
// of `te` (from "all": e.j, and in "all": e..), whose `weights` are
// "stable" (popbased 0), "population" or, when the prevalence was smoothed
// (mov_average != 0), "population_smoothed".
void add_tidy_expectancies(TidyExpectancyFiles& f, const HealthExpectancies& he,
                           const TotalExpectancies& te, int popbased, int mov_average,
                           const CovTables& cov, const std::vector<std::string>& state_names);

// Writes the rows of the total mortality of `var` (combination var.k): per
// age and death state the weighted probability of dying within estepm
// months and its SE, `weights` as above with var.popbased. Nothing when the
// variances were not computed.
void add_tidy_mortality(TidyExpectancyFiles& f, const ExpectancyVariances& var, int mov_average,
                        const CovTables& cov, const std::vector<std::string>& state_names);

// Closes both files through close_result; returns the first failure.
Status close_tidy_expectancies(TidyExpectancyFiles& f, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_TIDY_TABLES_H_
