// Goodness of fit: the observed transitions between usable waves against the
// numbers the fitted model expects, in cells by age band, origin state,
// covariate group and interval length, with a p-value from a parametric
// bootstrap.
//
// Intervals are those of the likelihood (data/wave_intervals.h): individual
// i, interval mi from usable wave a = mw[mi][i] (live state s1, age
// agev[a][i]) to wave b = mw[mi+1][i] (state s2). The outcome is the state
// at the next planned interview. An interval that ends in a death is
// therefore taken up to the date of wave b's interview when the data file
// gives one after the death (mint/anint of wave b; a date at or before the
// death is the death's own record, as in a survey that notes a death as a
// visit), else up to the person's usual delay (the mean of his or her intervals between
// two live interviews, else that of the whole survey; again at least the
// delay to the death): the model's expected deaths then cover the time over
// which a death would have been seen, where the date of death itself would
// cut the interval short exactly when the outcome is a death and make the
// expected deaths too low. The delay in months is split into dh steps and
// a remainder bh as the likelihood splits it (split_delay with the run's
// stepm and mle).
//
// Expected numbers of an interval: with D = dh steps of stepm months from
// agev[a][i] (the one-step matrices of model/transition.h with the
// individual's model terms, as the likelihood forms them), P = row s1 of
// the D-step product, Q = that of the (D-1)-step product (the identity row
// when D <= 1) and beta = bh/stepm,
//   E_j = (1 + beta) P_j - beta Q_j,
// the distribution at the exact delay, interpolated between the last two
// steps as the likelihood's survival term interpolates it; the E_j of one
// interval sum to 1.
//
// Cells. An interval belongs to the group (age band, origin s1, covariate
// group, length): the 10-year band of its start age, the combination of
// the values (truncated to integers) of every covariate column of the data
// file, in the model or not, so that a covariate left out of the model
// shows (a column with more than kMaxGroupLevels values, such as a
// continuous one, is left out of the combination and named), and whether
// its delay is at most kShortIntervalMonths. Each group has one observed
// count O_j (intervals, weights not applied) and one expected E_j per
// destination j = 1..nstates. Merging, from the expected numbers alone (so
// that a bootstrap replicate merges by the same rule): within one origin,
// covariate group and length, consecutive age bands are merged, from the
// youngest, until the merged group expects at least kMinMoves intervals
// outside its most frequent destination; a last group below that joins the
// one before it. Within a merged group the destinations expected below
// kMinExpected are pooled into one cell, which joins the smallest other
// cell when it is still below. The statistic is
//   X2 = sum over the cells of (O - E)^2 / E,
// its cell degrees of freedom the cells less one per group (the E of a
// group sum to its O), and the asymptotic reference chi-square with these
// less the free parameters (at least 1): a rough bound only, as the cells
// are many and small.
//
// The p-value is a parametric bootstrap (indicators/gof_bootstrap.h): the
// statistic recomputed on surveys simulated from the fitted model for the
// same people, the same start states, ages and interview times.
#ifndef MOVRA_INDICATORS_GOODNESS_OF_FIT_H_
#define MOVRA_INDICATORS_GOODNESS_OF_FIT_H_

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "config/covariates.h"
#include "data/survey.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Expected numbers below which the destinations of a group are pooled.
inline constexpr double kMinExpected = 1.0;
// Expected moves (intervals outside the most frequent destination) a group
// needs before it stops absorbing the next age band.
inline constexpr double kMinMoves = 5.0;
// Width of the age bands in years.
inline constexpr int kAgeBandYears = 10;
// The longest delay in months of a short interval.
inline constexpr int kShortIntervalMonths = 18;
// Covariate columns with more distinct values are left out of the groups.
inline constexpr int kMaxGroupLevels = 4;
// How many of the largest contributions the record keeps.
inline constexpr int kLargestCells = 5;
// The default number of bootstrap replicates (--gof-replicates).
inline constexpr int kDefaultGofReplicates = 200;
// The p-value below which the verdict says that the model does not fit.
inline constexpr double kGofRejectP = 0.05;

// One interval of the test, its outcome at the next planned interview.
struct GofInterval {
  int i = 0, mi = 0;      // individual, interval (mw[mi][i] -> mw[mi+1][i])
  int from = 0, to = 0;   // s1 and the observed s2
  double age = 0;         // agev[a][i]
  int months = 0;         // delay to the next planned interview
  int dh = 0, bh = 0;     // months split as the likelihood splits a delay
  bool extended = false;  // a death whose interval was taken to the planned interview
  int death_months = 0;   // for a death: the delay to the death
  int age_lo = 0;         // its band [age_lo, age_lo + kAgeBandYears)
  int group = 0;          // its covariate group, 0-based
  int length = 0;         // 0: at most kShortIntervalMonths, 1: longer
};

// The one-step matrices of the design's intervals, each distinct one
// computed once (gof_step_table). The interval of D steps from age x of an
// individual with the covariate values c (the bits of covar[Tvar[k]] for
// the model's terms) steps at the ages x + d stepm / 12, d = 0, 1, ...,
// with the model terms that c and the age give: the intervals that share
// the bits of x and c (a "chain") share every matrix, and a matrix is keyed
// on the bits of its own age and c, so that each stands for exactly the
// steps that the direct computation would make. The rows of each (chain,
// origin) after d steps are formed by the same products in the same order
// as for one interval: every expected number, and every replicate that the
// bootstrap draws from the matrices, is the same bits as when each interval
// computes its own steps. Not active (every interval then direct) when the
// rows would take more than kMaxGofTableBytes, as with a continuous
// covariate: the chains then grow with the people.
inline constexpr long long kMaxGofTableBytes = 256LL << 20;
struct GofStepTable {
  bool active = false;
  std::vector<int> interval_chain;  // the chain of each interval of the design
  // Chain c: its steps d = 0..chain_nsteps[c]-1 at matrices
  // step_index[chain_step[c] + d]; its rows from origin s after d steps at
  // chain_row[c] + ((s - 1) (chain_nsteps[c] + 1) + d) ns, d =
  // 0..chain_nsteps[c] (d = 0 the origin's own row).
  std::vector<int> chain_step, chain_nsteps;
  std::vector<std::size_t> chain_row;
  std::vector<int> step_index;
  std::vector<double> mat_age;  // matrix m at this age
  std::vector<int> mat_person;  // with the covariates of this individual
  std::size_t nrows = 0;        // doubles of the rows
};

// The matrices and rows of a step table at one parameter vector: matrix m's
// element (j, k) at mats[(m ns + j - 1) ns + k - 1].
struct GofStepValues {
  std::vector<double> mats, rows;
};

// The intervals of a survey and their covariate groups.
struct GofDesign {
  int nlstate = 0, nstates = 0;
  std::vector<GofInterval> intervals;    // by individual, then interval
  std::vector<int> columns;              // the covariate columns grouped (1..ncovcol)
  std::vector<int> left_out;             // columns with more than kMaxGroupLevels values
  std::vector<std::vector<int>> groups;  // the values of `columns` of each group, sorted
  int extended_deaths = 0;               // deaths taken to the planned interview
  int usual_deaths = 0;                  // of them, at the usual delay (no planned date)
  GofStepTable steps;                    // built by gof_step_table; inactive from gof_design
};

// One cell of a merged group: one destination, or several pooled.
struct GofCell {
  std::vector<int> to;  // the destinations, increasing
  long observed = 0;
  double expected = 0;
  double contribution = 0;  // (O - E)^2 / E
};

// A merged group of the test.
struct GofGroup {
  int age_lo = 0, age_hi = 0;  // the bands [age_lo, age_hi)
  int from = 0, group = 0, length = 0;
  long intervals = 0;
  std::vector<long> observed;    // by destination, [0] unused
  std::vector<double> expected;  // by destination, [0] unused
  std::vector<GofCell> cells;
  double statistic = 0;
};

// The statistic of one set of outcomes.
struct GofStatistic {
  std::vector<GofGroup> groups;  // by origin, covariate group, length, age
  double statistic = 0;
  int cells = 0;
  int cell_df = 0;  // cells less one per group
  long observed_deaths = 0;
  double expected_deaths = 0;
};

// Sets mc[1..ncovmodel] to the model terms of individual i at `age`, as the
// likelihood sets them: 1, age, the term values of covar, age interactions
// times age.
void gof_model_terms(nr::Vector& mc, const Survey& survey, const ModelTerms& terms, int i,
                     double age);

// The band of an age: kAgeBandYears floor(age / kAgeBandYears).
int gof_age_band(double age);

// Builds the design of `survey` (wav, mw, s, agev, mint, anint, birth
// dates, covar[1..ncovcol]) for the model steps `dims` (stepm) and option
// `mle`. Reads only.
GofDesign gof_design(const Survey& survey, const ModelDims& dims, int ncovcol, int mle);

// Builds design.steps for the model terms of `cov`, read from `survey` (the
// survey of the design or a replicate of it: the same covariates).
void gof_step_table(GofDesign& design, const Survey& survey, const CovTables& cov,
                    const ModelDims& dims);

// Computes the matrices and rows of an active `table` at p1 into `values`;
// uses work.modelcov and work.pmmij.
void gof_step_values(const GofStepTable& table, const Survey& survey, const CovTables& cov,
                     const ModelDims& dims, const double* p1, Workspace& work,
                     GofStepValues* values);

// Fills expected[k * (nstates + 1) + j] with E_j of interval k of `design`
// at parameters p1 (p1[0] is p[1]), the model terms of `cov` read from
// `survey`, the interval starting in state from[k] (the design's own when
// `from` is empty; 0 leaves the interval out, at 0). Reads the rows of
// design.steps when it is active, else computes each interval's steps. Uses
// work.modelcov and work.pmmij; with `threads` > 1, blocks of intervals on
// that many threads, each with a workspace of its own (the same numbers on
// any count).
void gof_expected(const GofDesign& design, const Survey& survey, const CovTables& cov,
                  const ModelDims& dims, const double* p1, const std::vector<int>& from,
                  Workspace& work, std::vector<double>* expected, int threads = 1);

// Computes the merged groups and the statistic of the intervals from
// from[k] (the design's own when `from` is empty) to to[k] (1..nstates; 0
// leaves interval k out) with the expected numbers of gof_expected.
GofStatistic gof_statistic(const GofDesign& design, const std::vector<double>& expected,
                           const std::vector<int>& from, const std::vector<int>& to);

// The same statistic with the expected numbers read from the rows of an
// active design.steps at `values` (gof_step_values at the parameters), as
// gof_expected gives them, without keeping them: the same bits, without
// the vector of every interval's numbers.
GofStatistic gof_statistic(const GofDesign& design, const GofStepValues& values,
                           const ModelDims& dims, const std::vector<int>& from,
                           const std::vector<int>& to);

// The table by age band and origin, all covariate groups and lengths
// together (the summary page's charts): observed and expected by
// destination.
struct GofBand {
  int age_lo = 0;
  long intervals = 0;
  // [(from - 1) * nstates + (to - 1)]
  std::vector<long> observed;
  std::vector<double> expected;
};

// The record of the test, as the console, the log, the tidy tables and the
// summary page show it.
struct GoodnessOfFit {
  GofDesign design;
  GofStatistic test;
  std::vector<GofBand> bands;  // by increasing age
  int free_parameters = 0;
  int df = 0;  // cell_df less free_parameters, at least 1
  double p_asymptotic = std::numeric_limits<double>::quiet_NaN();
  // The bootstrap: replicates run (0: none), the statistics of each,
  // whether each replicate was refitted (a one-step Newton refit from the
  // estimates, which needs a valid covariance), and p = (1 + #{X2_r >=
  // X2}) / (1 + replicates).
  int replicates = 0;
  bool refitted = false;
  std::vector<double> replicate_statistics;
  double p = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t seed = 0;
  // The cells that contribute most, decreasing, with their groups.
  std::vector<GofCell> largest_cells;
  std::vector<int> largest_groups;  // the index in test.groups of each largest cell
};

// Computes the test of `survey` for the model `cov` of dimensions `dims`
// at the estimates p[1..npar] with `free_parameters` estimated, without
// the bootstrap (replicates 0, p not a number); the expected numbers on
// `threads` threads.
GoodnessOfFit goodness_of_fit(const Survey& survey, const CovTables& cov, const ModelDims& dims,
                              const nr::Vector& p, int ncovcol, int mle, int free_parameters,
                              int threads = 1);

// The verdict in words, one line ending in "\n" (see docs/verdicts.md):
// rejected when the bootstrap p is below kGofRejectP, else not rejected;
// without replicates, no verdict but the asymptotic bound.
std::string goodness_of_fit_verdict(const GoodnessOfFit& g);

// The statistic's line, ending in "\n": statistic, cells, groups, degrees
// of freedom, the asymptotic p and the deaths observed and expected.
std::string goodness_of_fit_total(const GoodnessOfFit& g);

}  // namespace movra

#endif  // MOVRA_INDICATORS_GOODNESS_OF_FIT_H_
