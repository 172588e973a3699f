// The bootstrap of every derived figure: B replicates of the survey, each
// resampling the individuals with replacement (within strata when asked),
// each refitted by BFGS from the full-sample estimate, each giving every
// derived table (forecast/derived_tables.h); then, per figure, the 2.5 %
// and 97.5 % percentiles over the replicates and their standard deviation,
// the bootstrap SE.
//
// Resampling. A replicate draws, in each stratum h of n_h individuals, n_h
// individuals uniformly with replacement; individual i drawn k_i times
// enters the likelihood with weight k_i * w_i (w_i its weight in the data
// file), so no record is copied: each thread keeps one copy of the weights
// and overwrites them per replicate, and the step table of the likelihood
// is built once per thread. The strata are the distinct values of one
// covariate column, in increasing order; without strata the whole survey is
// one.
//
// Streams. Replicate r (0-based) draws from splitmix64 seeded with
// splitmix64(seed ^ 0xB0075B0075B0075B) xor (r + 1) * 0xD1B54A32D192ED03,
// uniforms from its top 53 bits, index floor(u n_h): its result depends on
// (seed, r) alone, so any split of the replicates among threads, processes
// or parts gives the same bits.
//
// Fit. BFGS (numeric/bfgs.h) over the free parameters of the parameter map,
// with the analytic gradient, from the full-sample estimate, with the ftol
// of the run, its starting matrix from differences of the gradient; no
// Hessian is computed. A replicate fails when the minimiser stops on a
// value that is not finite or at its iteration limit: it is kept, marked
// failed, without estimates, and counted. The fits (the costly part) and
// the derived tables of their estimates are apart, so that the estimates
// of parts computed elsewhere can be joined and give the same bits.
#ifndef MOVRA_FORECAST_BOOTSTRAP_H_
#define MOVRA_FORECAST_BOOTSTRAP_H_

#include <cstdint>
#include <string>
#include <vector>

#include "config/parameters.h"
#include "data/survey.h"
#include "forecast/derived_tables.h"
#include "model/parameter_map.h"

namespace movra {

// What the replicates read besides the derived inputs.
struct BootstrapRequest {
  int replicates = 0;      // B (0: no bootstrap)
  std::uint64_t seed = 1;  // the seed of the streams
  int strata_column = 0;   // covariate column V1..Vncovcol of the strata; 0: none
  int threads = 1;         // parts of the pool (>= 1)
  int mle = 1;             // the likelihood's option
  double ftol = 1e-8;      // the tolerance of each fit
};

// One replicate: its number, whether its fit failed (and why), the BFGS
// iterations, its estimates p[0..npar-1] (empty when failed) and, once
// computed where it was fitted (replicate_figures), its derived figures as
// flatten orders them (empty until then, and when failed).
struct Replicate {
  int r = 0;
  bool failed = false;
  std::string why;
  int iterations = 0;
  std::vector<double> p;
  std::vector<double> figures;
};

// The stratum of each individual i (index i - 1), 0-based, by increasing
// value of covar[column][i]; all 0 when column is 0. Returns the number of
// strata through *count.
std::vector<int> strata_of(const Survey& survey, int column, int* count);

// The multiplicity k_i (index i - 1) of each individual in replicate r.
std::vector<int> resample_counts(std::uint64_t seed, int r, const std::vector<int>& stratum,
                                 int nstrata);

// Fits replicates first .. last-1 (0-based, within 0..B-1) of `req` on
// req.threads threads, each from the estimates params.p under `map` (an
// empty map or one of another size: every parameter free), the likelihood
// of `survey` under `cov` and `dims`. `survey` is read, not changed. In
// replicate order.
std::vector<Replicate> bootstrap_replicates(const Survey& survey, const CovTables& cov,
                                            const ModelDims& dims, const Parameters& params,
                                            const ParameterMap& map, const BootstrapRequest& req,
                                            int first, int last);

// The intervals over the replicates: lower, upper and se have the layout of
// the derived tables; replicates = 0 when none was run.
struct BootstrapIntervals {
  int replicates = 0;  // B
  int failed = 0;      // replicates whose fit failed or whose tables differ in shape
  std::vector<int> failed_replicates;  // their numbers (0-based)
  std::uint64_t seed = 0;
  int strata = 0;  // number of strata (1 without --strata)
  DerivedTables lower, upper, se;
};

// Computes into reps[r].figures the derived figures of each replicate that
// did not fail, on `threads` threads (left empty when their tables have not
// the shape of those at params.p): where the replicates were fitted, so
// that the ranks of an MPI run share this work too.
void replicate_figures(const DerivedInputs& in, const Parameters& params,
                       std::vector<Replicate>& reps, int threads);

// Computes the derived tables of each replicate that did not fail and has
// no figures yet (on
// `threads` threads), then the percentile interval and SE of each figure
// over them; a replicate whose tables have not the shape of those at
// params.p fails there. A figure missing at params.p has none; the SE is
// the standard deviation with divisor n - 1 over the finite values, NaN
// with fewer than two.
BootstrapIntervals bootstrap_intervals(const DerivedInputs& in, const Parameters& params,
                                       const std::vector<Replicate>& reps, int threads);

// The replicates of part k (1-based) of n parts of B: the contiguous
// share [first, last).
void part_range(int B, int k, int n, int* first, int* last);

}  // namespace movra

#endif  // MOVRA_FORECAST_BOOTSTRAP_H_
