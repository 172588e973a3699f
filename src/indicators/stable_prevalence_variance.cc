/*
 * Differentiates the stable prevalence numerically in every parameter and carries the covariance
 * of the estimates through that gradient, which gives one variance per live state for each
 * covariate combination and age. varprevlim_at does the whole computation for one age, varprevlim
 * repeats it over the ages, and stable_prevalence_variance covers the combinations, either in one
 * serial loop or as parallel tasks. The arrays pl, work and vw are passed down and overwritten at
 * each age, so two threads must not share them; the results are copied into freshly allocated
 * rows.
 */
#include "indicators/stable_prevalence_variance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "data/combinations.h"
#include "indicators/age_range.h"
#include "indicators/intervals.h"
#include "indicators/stable_prevalence.h"
#include "numeric/parallel_for.h"

namespace movra {

PrevlimVarWork make_prevlim_var_work(const ModelDims& dims) {
  const int npar = dims.npar();
  PrevlimVarWork w;
  w.G = nr::matrix(1, npar, 1, dims.nlstate);
  w.A = nr::matrix(1, dims.nlstate, 1, npar);
  w.gp = nr::vector(1, dims.nlstate);
  w.gm = nr::vector(1, dims.nlstate);
  w.x = nr::vector(1, npar);
  return w;
}

std::vector<StablePrevalenceVarianceRow> varprevlim(const Parameters& params, const ModelDims& dims,
                                                    const CovTables& cov, double bage, double fage,
                                                    double tol, int k, nr::Matrix& pl,
                                                    Workspace& work, PrevlimVarWork& vw) {
  std::vector<StablePrevalenceVarianceRow> rows;
  if (!age_range_usable(bage, fage)) return rows;

  // The step is one year from bage itself, not from a whole age: 50.5 to 52 gives rows at 50.5 and
  // 51.5.
  for (double x = bage; x <= fage; x++)
    rows.push_back(varprevlim_at(params, dims, cov, x, tol, k, pl, work, vw));
  return rows;
}

StablePrevalenceVarianceRow varprevlim_at(const Parameters& params, const ModelDims& dims,
                                          const CovTables& cov, double x, double tol, int k,
                                          nr::Matrix& pl, Workspace& work, PrevlimVarWork& vw) {
  const int nlstate = dims.nlstate;
  const int npar = dims.npar();
  const nr::Vector& p = params.p;
  const nr::Vector& delta = params.delta;
  const nr::Matrix& V = params.covmat;
  // Only one component differs from p at a time, so the copy must be complete before the loop and
  // component t is put back before t + 1 is moved.
  for (int t = 1; t <= npar; ++t) vw.x[t] = p[t];
  for (int t = 1; t <= npar; ++t) {
    vw.x[t] = p[t] + delta[t];
    prevalim(pl, dims, cov, &vw.x[1], x, tol, k, work);
    // Both evaluations write to the same pl, so the upper values are copied out before the second
    // call.
    for (int i = 1; i <= nlstate; ++i) vw.gp[i] = pl[i][i];
    vw.x[t] = p[t] - delta[t];
    prevalim(pl, dims, cov, &vw.x[1], x, tol, k, work);
    for (int i = 1; i <= nlstate; ++i) vw.gm[i] = pl[i][i];
    vw.x[t] = p[t];
    // The step delta[t] must not be zero. With gp = 0.32, gm = 0.30 and a step of 0.01 the slope
    // is 0.02 * 0.5 / 0.01 = 1.
    for (int i = 1; i <= nlstate; ++i) vw.G[t][i] = (vw.gp[i] - vw.gm[i]) * 0.5 / delta[t];
  }
  // A = G' covmat; only the diagonal of A G is kept.
  for (int i = 1; i <= nlstate; ++i)
    for (int t = 1; t <= npar; ++t) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += delta_product(vw.G[l][i], V[l][t]);
      vw.A[i][t] = s;
    }
  StablePrevalenceVarianceRow row;
  row.age = x;
  row.var = nr::vector(1, nlstate);
  for (int i = 1; i <= nlstate; ++i) {
    double s = 0.0;
    for (int l = 1; l <= npar; ++l) s += delta_product(vw.G[l][i], vw.A[i][l]);
    row.var[i] = s;
  }
  // pl still holds a perturbed prevalence here; this last call, at p itself, gives the one
  // reported.
  prevalim(pl, dims, cov, &p[1], x, tol, k, work);
  row.pl = nr::vector(1, nlstate);
  for (int i = 1; i <= nlstate; ++i) row.pl[i] = pl[i][i];
  return row;
}

StablePrevalenceVarianceTable stable_prevalence_variance(const Parameters& params,
                                                         const ModelDims& dims,
                                                         const CovTables& cov, double bage,
                                                         double fage, Workspace& work,
                                                         int nthreads) {
  StablePrevalenceVarianceTable t;
  t.nlstate = dims.nlstate;
  // Unusable or reversed bounds become the range 0 to -1, so every combination keeps its block but
  // the block has no rows.
  const bool ok = age_range_usable(bage, fage) && bage <= fage;
  const double b = ok ? std::floor(bage) : 0, f = ok ? std::floor(fage) : -1;
  // prevalim either fills the scratch matrix or leaves it as allocated.
  const int ncomb = ncombinations(cov);
  if (nthreads <= 1 || !age_range_usable(b, f)) {
    nr::Matrix pl = alloc_pl(dims.nlstate);
    PrevlimVarWork vw = make_prevlim_var_work(dims);
    for (int k = 1; k <= ncomb; ++k)
      t.blocks.push_back(varprevlim(params, dims, cov, b, f, kPrevalimTol, k, pl, work, vw));
    return t;
  }
  // Every (combination, age) on its own, with the scratch of its part.
  const int nages = f >= b ? static_cast<int>(f - b) + 1 : 0;
  // All blocks and rows exist before the tasks start, so each task assigns its own element and no
  // vector grows meanwhile.
  t.blocks.resize(static_cast<std::size_t>(ncomb));
  for (auto& block : t.blocks) block.resize(static_cast<std::size_t>(nages));
  struct Scratch {
    nr::Matrix pl;
    PrevlimVarWork vw;
    Workspace work;
  };
  const int parts = std::min(nthreads, ncomb * nages);
  std::vector<std::unique_ptr<Scratch>> scratch(static_cast<std::size_t>(std::max(parts, 1)));
  parallel_for(parts, ncomb * nages, [&](int part, int n) {
    std::unique_ptr<Scratch>& sc = scratch[static_cast<std::size_t>(part)];
    if (!sc)
      sc = std::make_unique<Scratch>(
          Scratch{alloc_pl(dims.nlstate), make_prevlim_var_work(dims), make_workspace(dims)});
    // Tasks run through the ages of one combination before the next: with 3 ages, n = 7 is k = 3
    // and a = 1, the second age.
    const int k = n / nages + 1, a = n % nages;
    t.blocks[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(a)] =
        varprevlim_at(params, dims, cov, b + a, kPrevalimTol, k, sc->pl, sc->work, sc->vw);
  });
  return t;
}

}  // namespace movra
