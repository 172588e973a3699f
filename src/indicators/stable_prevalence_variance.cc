#include "indicators/stable_prevalence_variance.h"

#include <algorithm>
#include <cmath>

#include "data/combinations.h"
#include "indicators/age_range.h"
#include "indicators/stable_prevalence.h"

namespace movra {

PrevlimVarWork make_prevlim_var_work(const ModelDims& dims) {
  const int npar = dims.npar();
  PrevlimVarWork w;
  w.G = nr::matrix(1, npar, 1, dims.nlstate);
  w.A = nr::matrix(1, dims.nlstate, 1, npar);
  w.gp = nr::vector(1, dims.nlstate);
  w.gm = nr::vector(1, dims.nlstate);
  w.var = nr::vector(1, dims.nlstate);
  w.x = nr::vector(1, npar);
  return w;
}

void varprevlim(nr::Matrix& vp, File& out, const Parameters& params, const ModelDims& dims,
                const CovTables& cov, double bage, double fage, nr::Matrix& pl, double tol, int k,
                Workspace& work, PrevlimVarWork& vw) {
  const int nlstate = dims.nlstate;
  const int npar = dims.npar();
  const nr::Vector& p = params.p;
  const nr::Vector& delta = params.delta;
  const nr::Matrix& V = params.covmat;
  out.pf("# Standard deviation of stable prevalences \n");
  out.pf("# Age");
  for (int i = 1; i <= nlstate; ++i) out.pf(" %1d-%1d", i, i);
  out.pf("\n");
  if (!age_range_usable(bage, fage)) return;

  for (int t = 1; t <= npar; ++t) vw.x[t] = p[t];
  for (double x = bage; x <= fage; x++) {
    const int ax = static_cast<int>(x);
    for (int t = 1; t <= npar; ++t) {
      vw.x[t] = p[t] + delta[t];
      prevalim(pl, dims, cov, &vw.x[1], x, tol, k, work);
      for (int i = 1; i <= nlstate; ++i) vw.gp[i] = pl[i][i];
      vw.x[t] = p[t] - delta[t];
      prevalim(pl, dims, cov, &vw.x[1], x, tol, k, work);
      for (int i = 1; i <= nlstate; ++i) vw.gm[i] = pl[i][i];
      vw.x[t] = p[t];
      for (int i = 1; i <= nlstate; ++i) vw.G[t][i] = (vw.gp[i] - vw.gm[i]) * 0.5 / delta[t];
    }
    // A = G' covmat; only the diagonal of A G is kept.
    for (int i = 1; i <= nlstate; ++i)
      for (int t = 1; t <= npar; ++t) {
        double s = 0.0;
        for (int l = 1; l <= npar; ++l) s += vw.G[l][i] * V[l][t];
        vw.A[i][t] = s;
      }
    const bool stored = ax >= vp.clo() && ax <= vp.chi();
    for (int i = 1; i <= nlstate; ++i) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += vw.A[i][l] * vw.G[l][i];
      vw.var[i] = s;
      if (stored) vp[i][ax] = s;
    }
    prevalim(pl, dims, cov, &p[1], x, tol, k, work);
    out.pf("%.0f ", x);
    for (int i = 1; i <= nlstate; ++i) out.pf(" %.5f (%.5f)", pl[i][i], std::sqrt(vw.var[i]));
    out.pf("\n");
  }
}

Status write_stable_prevalence_variance(const std::string& fileres, double bage, double fage,
                                        const Parameters& params, const ModelDims& dims,
                                        const CovTables& cov, nr::Matrix& pl, Workspace& work) {
  const std::string name = "vpl" + fileres;
  File out(name, "w");
  if (!out.is_open()) {
    con("Problem with variance of stable prevalence  resultfile: %s\n", name.c_str());
    return Status::exit(kFailureExitStatus);
  }
  con("Computing Variance-covariance of stable prevalence: file '%s' \n", name.c_str());
  const bool ok = age_range_usable(bage, fage) && bage <= fage;
  const double b = ok ? std::floor(bage) : 0, f = ok ? std::floor(fage) : -1;
  const int lo = static_cast<int>(b);
  const int hi = std::max(lo, static_cast<int>(f));
  nr::Matrix vp = nr::matrix(1, dims.nlstate, lo, hi);
  PrevlimVarWork vw = make_prevlim_var_work(dims);
  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k) {
    out.pf("\n#****** %s******\n", heading_pairs(cov, k, "V%d=%d ").c_str());
    varprevlim(vp, out, params, dims, cov, b, f, pl, kPrevalimTol, k, work, vw);
  }
  if (!out.close()) {
    con("Problem writing variance of stable prevalence resultfile: %s\n", name.c_str());
    return Status::exit(kFailureExitStatus);
  }
  return Status::ok();
}

}  // namespace movra
