// The parametric bootstrap of the goodness of fit (indicators/goodness_of_fit.h):
// the reference distribution of its statistic under the fitted model.
//
// Replicate r simulates, from the estimates, the same people with the same
// covariates, start states, start ages and interview times: each interval
// of the design in turn from the state the previous one reached, by
// one-step matrices at the ages the likelihood uses (the last step taken
// with probability 1 + bh/stepm, so that the state reached has exactly the
// interpolated distribution E of the test; for bh > 0, which mle > 1 allows,
// an extra step with probability bh/stepm). A simulated death ends the
// person's record there, dated at the end of its step; an interval that
// ends in a death in the data and not in the replicate ends at its planned
// interview, and the person's record ends there too (the data say nothing
// of later interviews).
//
// The statistic of the data is at the estimates of the data, which the fit
// pulled towards them: so that the replicates are comparable, each is
// refitted by one Newton step from the estimates, theta_r = theta - (V/2)
// g_r, V the estimated covariance (the inverse Hessian of -log L, over the
// free parameters, 0 for a fixed one) and g_r the gradient of -2 log L
// (model/likelihood_gradient.h) of the replicate at theta: the one-step
// estimator, asymptotically the maximum-likelihood estimate of the
// replicate (the step halved, up to 8 times, while it does not lower -2
// log L of the replicate). Without a valid covariance the replicates are not refitted and
// the p-value is conservative (too large). The statistic of replicate r is
// then computed at theta_r, its groups merged by the same rule. The p-value
// is (1 + #{X2_r >= X2}) / (1 + R).
//
// Random numbers: a splitmix64 stream per (seed, replicate, individual), so
// that a replicate's survey depends on nothing else; the replicates run on
// `threads` threads, replicate r on part r mod threads, each into its own
// slot: the statistics are the same bits for any thread count. Each thread
// holds its own states, waves and steps of the survey (the other arrays are
// read from the survey itself) and the likelihood of its replicate: fewer
// threads run when these would take more than 2 GiB together.
#ifndef MOVRA_INDICATORS_GOF_BOOTSTRAP_H_
#define MOVRA_INDICATORS_GOF_BOOTSTRAP_H_

#include <cstdint>
#include <vector>

#include "config/covariates.h"
#include "data/survey.h"
#include "indicators/goodness_of_fit.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// What the bootstrap needs beyond the survey and the model.
struct GofBootstrapSetup {
  int replicates = kDefaultGofReplicates;
  std::uint64_t seed = 1;
  int threads = 1;
  int mle = 1;
  // The covariance of the estimates [1..npar][1..npar] for the refit, or
  // null for none.
  const nr::Matrix* covariance = nullptr;
};

// Runs the bootstrap of `g` (made by goodness_of_fit for `survey`, `cov`,
// `dims` at p[1..npar]) and sets its replicates, replicate_statistics,
// refitted, seed and p. Nothing when setup.replicates <= 0.
void gof_bootstrap(GoodnessOfFit& g, const Survey& survey, const CovTables& cov,
                   const ModelDims& dims, const nr::Vector& p, const GofBootstrapSetup& setup);

// One simulated replicate of the design of `g`: the state reached at the
// end of each interval (0 after a simulated death), for the tests and the
// calibration study.
std::vector<int> gof_simulate(const GoodnessOfFit& g, const Survey& survey, const CovTables& cov,
                              const ModelDims& dims, const nr::Vector& p, std::uint64_t seed,
                              int replicate);

}  // namespace movra

#endif  // MOVRA_INDICATORS_GOF_BOOTSTRAP_H_
