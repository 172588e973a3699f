// Variance of the stable prevalence by the delta method on prevalim.
//
// Conventions as in indicators/stable_prevalence.h. For parameter t the
// gradient of the stable prevalence of live state i is the central
// difference G[t][i] = (pl_i(p + d_t e_t) - pl_i(p - d_t e_t)) * 0.5 / d_t,
// and its variance the diagonal of G' covmat G (the covariances between
// states are not kept). Ages x = bage, bage+1, ... <= fage (whole years).
#ifndef MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_
#define MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_

#include <vector>

#include "config/covariates.h"
#include "config/parameters.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Work arrays of varprevlim, allocated once for all ages and combinations.
struct PrevlimVarWork {
  nr::Matrix G;       // [1..npar][1..nlstate] gradient
  nr::Matrix A;       // [1..nlstate][1..npar] G' covmat
  nr::Vector gp, gm;  // [1..nlstate]
  nr::Vector x;       // [1..npar] perturbed parameters
};

PrevlimVarWork make_prevlim_var_work(const ModelDims& dims);

// The stable prevalence at one age with its delta-method variance, for the
// live states i = 1..nlstate.
struct StablePrevalenceVarianceRow {
  double age = 0;
  nr::Vector pl;   // [1..nlstate] stable prevalence at the estimates
  nr::Vector var;  // [1..nlstate] its variance
};

// One block per combination k (blocks[k - 1]), one row per age.
struct StablePrevalenceVarianceTable {
  int nlstate = 0;
  std::vector<std::vector<StablePrevalenceVarianceRow>> blocks;
};

// Computes the rows of combination `k` for the ages x = bage, bage+1, ...
// <= fage (none when the range is not usable): 2*npar + 1 calls of prevalim
// per age, into the scratch stable-prevalence matrix `pl` (from alloc_pl).
std::vector<StablePrevalenceVarianceRow> varprevlim(const Parameters& params, const ModelDims& dims,
                                                    const CovTables& cov, double bage, double fage,
                                                    double tol, int k, nr::Matrix& pl,
                                                    Workspace& work, PrevlimVarWork& vw);

// One row of varprevlim: the variances and the prevalence at age x.
StablePrevalenceVarianceRow varprevlim_at(const Parameters& params, const ModelDims& dims,
                                          const CovTables& cov, double x, double tol, int k,
                                          nr::Matrix& pl, Workspace& work, PrevlimVarWork& vw);

// Computes the table of every combination for the ages
// floor(bage)..floor(fage) (no row when bage > fage or a bound is not
// usable), with tolerance kPrevalimTol; with nthreads > 1 each
// (combination, age) is a task of parallel_for with scratch of its own
// part (the same rows, bit for bit).
StablePrevalenceVarianceTable stable_prevalence_variance(const Parameters& params,
                                                         const ModelDims& dims,
                                                         const CovTables& cov, double bage,
                                                         double fage, Workspace& work,
                                                         int nthreads = 1);

}  // namespace movra

#endif  // MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_
