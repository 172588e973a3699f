// Goodness of fit: the observed transitions between usable waves against
// the numbers the fitted model expects, by age band and origin state.
//
// Intervals are those of the likelihood (data/wave_intervals.h): individual
// i, interval mi from usable wave a = mw[mi][i] (live state s1, age
// agev[a][i]) to wave b = mw[mi+1][i] (state s2). Its band is the 10-year
// band of its start age, [10 floor(age / 10), +10). Its expected numbers
// are the fitted probabilities of being in each destination j at the end
// of the interval: with D = dh steps of stepm months from agev[a][i] (step
// d starting at agev[a][i] + d*stepm/12, the one-step matrices of
// model/transition.h with the individual's model terms, as the likelihood
// forms them), P = row s1 of the D-step product, Q = that of the (D-1)-step
// product (the identity row when D <= 1) and beta = bh/stepm,
//   E_j = (1 + beta) P_j - beta Q_j,
// the distribution at the exact delay dh*stepm + bh months, linearly
// interpolated between the last two steps as the likelihood's survival
// term interpolates it. P and Q each sum to 1 over j, so the E_j of one
// interval sum to 1 and the expected numbers of a band and origin sum to
// its observed intervals. An interval ending in a death ends at the date of
// death, so its expected death probability is over the shorter delay: the
// expected deaths are a little low when deaths are frequent.
//
// The bands may be split further by the value of one covariate column of
// the survey (its truncation, as its codes are formed), in the model or not:
// a covariate of strong effect left out of the model shows there, while the
// bands alone average over it.
//
// Cells: band x origin i = 1..nlstate x destination j = 1..ns, observed O
// (a count of intervals, weights not applied) and expected E. The
// Pearson-type statistic of a band is sum (O - E)^2 / E over its cells with
// E >= kMinExpected; cells with a smaller E are skipped (left out of every
// statistic and counted), since (O - E)^2 / E there is dominated by one or
// two events. The total is the sum over the bands. Its reference degrees of
// freedom are the cells used less one per (band, origin) group used (its
// expected numbers sum to its observed ones); the estimated parameters take
// up to npar more, so a well-fitting model gives a total about df or less,
// and a total of several times df says that the model does not reproduce
// the transitions by age.
#ifndef MOVRA_INDICATORS_GOODNESS_OF_FIT_H_
#define MOVRA_INDICATORS_GOODNESS_OF_FIT_H_

#include <vector>

#include "config/covariates.h"
#include "data/survey.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Expected numbers below which a cell is skipped.
inline constexpr double kMinExpected = 1.0;
// Width of the age bands in years.
inline constexpr int kAgeBandYears = 10;
// How many of the largest contributions the table keeps.
inline constexpr int kLargestCells = 5;

struct GofCell {
  int age_lo = 0;  // the band [age_lo, age_lo + 10)
  int level = 0;   // the value of the split column (0 when not split)
  int from = 0, to = 0;
  long observed = 0;
  double expected = 0;
  bool used = false;        // E >= kMinExpected
  double contribution = 0;  // (O - E)^2 / E when used, else 0
};

struct GofBand {
  int age_lo = 0;
  int level = 0;  // the value of the split column (0 when not split)
  long intervals = 0;
  std::vector<GofCell> cells;  // (from - 1) * ns + (to - 1)
  double statistic = 0;
  int cells_used = 0;
};

struct GoodnessOfFit {
  int nlstate = 0, nstates = 0;
  std::vector<GofBand> bands;  // by increasing level, then age
  double statistic = 0;        // sum over the bands
  int cells_used = 0;
  int cells_skipped = 0;
  long observed_skipped = 0;     // the intervals in the skipped cells
  int by_column = 0;             // the split column V<by_column>, 0 for none
  int df = 0;                    // reference degrees of freedom (see above)
  std::vector<GofCell> largest;  // the kLargestCells largest contributions, decreasing
};

// Computes the table of `survey` (wav, mw, s, agev, dh, bh, covar) for the
// model `cov` (its terms) of dimensions `dims` at the estimates p[1..npar],
// the bands split by the values of covariate column `by_column` (1..ncovcol
// of covar) when it is > 0. Reads only.
GoodnessOfFit goodness_of_fit(const Survey& survey, const CovTables& cov, const ModelDims& dims,
                              const nr::Vector& p, int by_column = 0);

}  // namespace movra

#endif  // MOVRA_INDICATORS_GOODNESS_OF_FIT_H_
