// Variance of the stable prevalence by the delta method on prevalim.
//
// Conventions as in indicators/stable_prevalence.h. For parameter t the
// gradient of the stable prevalence of live state i is the central
// difference G[t][i] = (pl_i(p + d_t e_t) - pl_i(p - d_t e_t)) * 0.5 / d_t,
// and its variance the diagonal of G' covmat G (the covariances between
// states are not kept). Ages x = bage, bage+1, ... <= fage (whole years).
#ifndef MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_
#define MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_

#include <string>

#include "config/covariates.h"
#include "config/parameters.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/status.h"
#include "numeric/textio.h"

namespace movra {

// Work arrays of varprevlim, allocated once for all ages and combinations.
struct PrevlimVarWork {
  nr::Matrix G;       // [1..npar][1..nlstate] gradient
  nr::Matrix A;       // [1..nlstate][1..npar] G' covmat
  nr::Vector gp, gm;  // [1..nlstate]
  nr::Vector var;     // [1..nlstate] variances at the current age
  nr::Vector x;       // [1..npar] perturbed parameters
};

PrevlimVarWork make_prevlim_var_work(const ModelDims& dims);

// Writes one block of the "vpl" file into `out` for combination `k`: its
// heading and, per age x = bage..fage, the stable prevalence of each state
// with its standard deviation; fills vp[i][x] (rows 1..nlstate, columns
// covering bage..fage) with the variances. 2*npar + 1 calls of prevalim per
// age; `pl` is the caller's stable-prevalence matrix; allocates nothing.
void varprevlim(nr::Matrix& vp, File& out, const Parameters& params, const ModelDims& dims,
                const CovTables& cov, double bage, double fage, nr::Matrix& pl, double tol, int k,
                Workspace& work, PrevlimVarWork& vw);

// The variance-of-stable-prevalence step: creates "vpl"+fileres and writes
// one block per combination for the ages floor(bage)..floor(fage). When the
// file cannot be created: "Problem with variance of stable prevalence
// resultfile: %s\n" (two blanks before "resultfile") and the process ends
// with status 0.
Status write_stable_prevalence_variance(const std::string& fileres, double bage, double fage,
                                        const Parameters& params, const ModelDims& dims,
                                        const CovTables& cov, nr::Matrix& pl, Workspace& work);

}  // namespace movra

#endif  // MOVRA_INDICATORS_STABLE_PREVALENCE_VARIANCE_H_
