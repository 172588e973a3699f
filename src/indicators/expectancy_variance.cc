/*
 * Carries the covariance matrix of the fitted parameters through central-difference gradients to
 * the covariances of the weighted expectancies and of the one-step death probabilities. For each
 * age, expectancy_variances calls variance_at, which evaluates the weighted probabilities twice
 * per parameter, passes the gradients to delta_double_sum and ends with an evaluation at the
 * estimates. The results stay in the VarianceWork tables and must be copied out before the next
 * age overwrites them. Those tables are sized by make_variance_work for the youngest age, which
 * has the most steps. Ages are independent, so they run serially on one scratch or in parallel on
 * one per part.
 */
#include "indicators/expectancy_variance.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "indicators/intervals.h"
#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"
#include "numeric/parallel_for.h"

namespace movra {

// S serves only the factorised form and B only the literal one; A holds the left product with V in
// both.
DeltaSumWork make_delta_sum_work(int npar, int M) {
  DeltaSumWork w;
  w.S = nr::matrix(1, npar, 1, M);
  w.A = nr::matrix(1, M, 1, npar);
  w.B = nr::matrix(1, M, 1, M);
  return w;
}

void delta_double_sum(const nr::Arr3& G, int hlo, int hhi, const nr::Matrix& V, int npar, int M,
                      double tau, nr::Matrix& out, DeltaSumWork& work, VarianceSum how) {
  // The literal form adds into out, so it has to start from zero; the factorised form overwrites
  // each cell.
  for (int m = 1; m <= M; ++m)
    for (int mm = 1; mm <= M; ++mm) out[m][mm] = 0.0;
  if (how == VarianceSum::kFactorised) {
    // S = tau * sum over h of G[h]; out = S' V S, as (S' V) S.
    nr::Matrix& S = work.S;
    for (int t = 1; t <= npar; ++t) {
      double* srow = S.row(t);  // srow[m - 1] is S[t][m]
      for (int m = 0; m < M; ++m) srow[m] = 0.0;
      for (int h = hlo; h <= hhi; ++h) {
        // The last index of G is contiguous, so the row of (h, t) is read through a pointer, g[m]
        // being quantity m + 1.
        const double* g = &G.at(h, t, 1);
        for (int m = 0; m < M; ++m) srow[m] += g[m];
      }
      // Scaling S once is enough, since S enters the product twice and so gives tau^2. With one
      // parameter, V = 4, tau = 0.5 and gradients 1 and 3, S = 2 and out = 2 * 4 * 2 = 16; the
      // literal loop gives (1 + 3 + 3 + 9) * 4 * 0.25 = 16.
      for (int m = 0; m < M; ++m) srow[m] *= tau;
    }
    for (int m = 1; m <= M; ++m)
      for (int t2 = 1; t2 <= npar; ++t2) {
        double acc = 0.0;
        for (int t = 1; t <= npar; ++t) acc += delta_product(S[t][m], V[t][t2]);
        work.A[m][t2] = acc;
      }
    for (int m = 1; m <= M; ++m)
      for (int mm = 1; mm <= M; ++mm) {
        double acc = 0.0;
        for (int t = 1; t <= npar; ++t) acc += delta_product(S[t][mm], work.A[m][t]);
        out[m][mm] = acc;
      }
    return;
  }
  // Literal double loop: for every pair (h, h'), A = G[h]' V, B = A G[h'],
  // out += B tau^2.
  for (int h = hlo; h <= hhi; ++h) {
    // Starts at hlo, not at h: both (h, h') and (h', h) are visited, so the cross terms need no
    // doubling.
    for (int h2 = hlo; h2 <= hhi; ++h2) {
      for (int m = 1; m <= M; ++m)
        for (int t2 = 1; t2 <= npar; ++t2) {
          double acc = 0.0;
          for (int t = 1; t <= npar; ++t) acc += delta_product(G.at(h, t, m), V[t][t2]);
          work.A[m][t2] = acc;
        }
      for (int m = 1; m <= M; ++m)
        for (int mm = 1; mm <= M; ++mm) {
          double acc = 0.0;
          for (int t = 1; t <= npar; ++t) acc += delta_product(G.at(h2, t, mm), work.A[m][t]);
          work.B[m][mm] = acc;
        }
      for (int m = 1; m <= M; ++m)
        for (int mm = 1; mm <= M; ++mm) out[m][mm] += work.B[m][mm] * tau * tau;
    }
  }
}

void stable_weights(nr::Matrix& PL, const ModelDims& dims, const CovTables& cov, const double* p1,
                    double age, double tol, int k, Workspace& work, nr::Vector& w) {
  // PL is scratch of the caller, overwritten at each call; only its diagonal is kept as weights.
  prevalim(PL, dims, cov, p1, age, tol, k, work);
  for (int i = 1; i <= dims.nlstate; ++i) w[i] = PL[i][i];
}

namespace {

// Weights at age x for parameters p1: the stable prevalence, or the fixed
// population weights (missing where there is no observation).
void weights_at(const FittedModel& model, nr::Matrix& PL, const double* p1, double x, double tol,
                int k, int popbased, const nr::Arr3& popweights, Workspace& work, nr::Vector& w) {
  if (popbased == 1) {
    // Fixed weights: they do not depend on the parameters.
    for (int i = 1; i <= model.dims.nlstate; ++i)
      w[i] = prevalence_at(popweights, static_cast<int>(x), i, k);
  } else {
    // Solved again for each parameter vector, so the gradients in variance_at include the change
    // of the weights themselves and not only that of the step probabilities.
    stable_weights(PL, model.dims, model.cov, p1, x, tol, k, work, w);
  }
}

// Weighted h-step probabilities g[h][j] = sum_i w_i H[i][j][h], h = 0..nh,
// and weighted probabilities of dying within one expectancy step dd[j].
void weighted(const FittedModel& model, const double* p1, double x, int r, int nh, int k,
              int popbased, const nr::Arr3& popweights, double tol, VarianceWork& vw,
              Workspace& work, nr::Matrix& g, nr::Vector& dd) {
  const int nl = model.dims.nlstate, ns = model.dims.nstates();
  // At least one step: the death probabilities read step 1.
  hpxij(vw.H, std::max(nh, 1), x, r, p1, model.dims, model.cov, k, work);
  weights_at(model, vw.PL, p1, x, tol, k, popbased, popweights, work, vw.w);
  // When nh is 0 only g[0] is filled, though H still holds step 1 for the death loop below.
  for (int h = 0; h <= nh; ++h)
    for (int j = 1; j <= nl; ++j) {
      double s = 0.0;
      for (int i = 1; i <= nl; ++i) s += vw.w[i] * vw.H[i][j][h];
      g[h][j] = s;
    }
  for (int j = nl + 1; j <= ns; ++j) {
    double s = 0.0;
    for (int i = 1; i <= nl; ++i) s += vw.w[i] * vw.H[i][j][1];
    dd[j] = s;
  }
}

}  // namespace

VarianceWork make_variance_work(const FittedModel& model, int estepm, double b0) {
  const ModelDims& dims = model.dims;
  const int nl = dims.nlstate, ns = dims.nstates(), npar = dims.npar();
  const int stepm = dims.stepm > 0 ? dims.stepm : 1;
  // The fallbacks to 1 keep this division defined for steps that expectancy_steps_valid would
  // reject.
  const int r = estepm >= stepm ? estepm / stepm : 1;
  VarianceWork vw;
  // At least 1, because weighted fills step 1 even when no whole expectancy step is left. From age
  // 70 with stepm = 1 and r = 6 there are 720 / 6 = 120 steps.
  vw.hmax = std::max(1, hstep_count(b0, stepm, r));
  vw.H = nr::ma3x(1, ns, 1, ns, 0, vw.hmax);
  vw.G = nr::ma3x(0, vw.hmax, 1, npar, 1, nl);
  vw.gp = nr::matrix(0, vw.hmax, 1, nl);
  vw.gm = nr::matrix(0, vw.hmax, 1, nl);
  vw.D = nr::matrix(1, npar, nl + 1, ns);
  vw.DV = nr::matrix(nl + 1, ns, 1, npar);
  vw.VD = nr::matrix(nl + 1, ns, nl + 1, ns);
  vw.dp = nr::vector(nl + 1, ns);
  vw.dm = nr::vector(nl + 1, ns);
  vw.d = nr::vector(nl + 1, ns);
  vw.w = nr::vector(1, nl);
  vw.pp = nr::vector(1, npar);
  // variance_at moves one entry at a time and relies on all the others already being at the
  // estimates.
  for (int t = 1; t <= npar; ++t) vw.pp[t] = model.params.p[t];
  vw.var = nr::matrix(1, nl, 1, nl);
  vw.PL = alloc_pl(nl);
  vw.sum = make_delta_sum_work(npar, nl);
  return vw;
}

void variance_at(const FittedModel& model, int estepm, double x, int k, int popbased,
                 const nr::Arr3& popweights, VarianceWork& vw, Workspace& work, VarianceSum how) {
  const ModelDims& dims = model.dims;
  const nr::Vector& p = model.params.p;
  const nr::Vector& delta = model.params.delta;
  const nr::Matrix& V = model.params.covmat;
  const double tol = kPrevalimTol;
  const int nl = dims.nlstate, ns = dims.nstates(), npar = dims.npar();
  const int r = estepm / dims.stepm;
  // Uses the rounded-down r, not estepm: with estepm = 7 and stepm = 2, r = 3 and tau = 6 / 12 =
  // 0.5 years.
  const double tau = r * dims.stepm / 12.0;
  // The cap keeps the step index inside the tables, whose last step is hmax.
  const int nh = std::min(hstep_count(x, dims.stepm, r), vw.hmax);
  for (int t = 1; t <= npar; ++t) {
    const double dt = delta[t];
    vw.pp[t] = p[t] + dt;
    weighted(model, &vw.pp[1], x, r, nh, k, popbased, popweights, tol, vw, work, vw.gp, vw.dp);
    vw.pp[t] = p[t] - dt;
    weighted(model, &vw.pp[1], x, r, nh, k, popbased, popweights, tol, vw, work, vw.gm, vw.dm);
    // Restored from p rather than by adding dt back, so no rounding error builds up in the other
    // parameters' differences.
    vw.pp[t] = p[t];
    // The differences are stored now because the next parameter overwrites gp, gm, dp and dm.
    // Values 0.52 and 0.48 with dt = 0.01 give 0.04 * 0.5 / 0.01 = 2. As a divisor, dt must not be
    // zero.
    for (int h = 0; h <= nh; ++h)
      for (int j = 1; j <= nl; ++j) vw.G.at(h, t, j) = (vw.gp[h][j] - vw.gm[h][j]) * 0.5 / dt;
    for (int j = nl + 1; j <= ns; ++j) vw.D[t][j] = (vw.dp[j] - vw.dm[j]) * 0.5 / dt;
  }
  // Both step bounds inclusive: e.j counts every p.j(h), h = 0..nh.
  delta_double_sum(vw.G, 0, nh, V, npar, nl, tau, vw.var, vw.sum, how);
  // VD = (D' V) D over the death states.
  for (int j = nl + 1; j <= ns; ++j)
    for (int t2 = 1; t2 <= npar; ++t2) {
      // The death probabilities concern a single step, so neither a sum over h nor tau enters
      // here.
      double acc = 0.0;
      for (int t = 1; t <= npar; ++t) acc += delta_product(vw.D[t][j], V[t][t2]);
      vw.DV[j][t2] = acc;
    }
  for (int j = nl + 1; j <= ns; ++j)
    for (int j2 = nl + 1; j2 <= ns; ++j2) {
      double acc = 0.0;
      for (int t = 1; t <= npar; ++t) acc += delta_product(vw.D[t][j2], vw.DV[j][t]);
      vw.VD[j][j2] = acc;
    }
  // Values at the estimates (gp is free again).
  weighted(model, &p[1], x, r, nh, k, popbased, popweights, tol, vw, work, vw.gp, vw.d);
}

ExpectancyVariances expectancy_variances(const FittedModel& model, int estepm, double bage,
                                         double fage, int k, int popbased,
                                         const nr::Arr3& popweights, Workspace& work,
                                         VarianceSum how) {
  const ModelDims& dims = model.dims;
  const int nl = dims.nlstate;
  const int ns = dims.nstates();
  ExpectancyVariances out;
  out.k = k;
  out.popbased = popbased;
  out.estepm = estepm;
  out.nlstate = nl;
  out.ns = ns;
  const int b0 = static_cast<int>(bage), b1 = static_cast<int>(fage);
  // When fage lies below bage the table still has the one age b0, so its bounds stay valid.
  out.ve = nr::ma3x(1, nl, 1, nl, b0, b1 >= b0 ? b1 : b0);
  // NaN marks an age that was not computed, which a zero variance could not do.
  out.ve.fill(std::numeric_limits<double>::quiet_NaN());
  if (!expectancy_steps_valid(estepm, dims.stepm)) return out;
  out.computed = true;

  // The ages bage, bage+1, ... <= fage, as the serial loop steps them.
  std::vector<double> ages;
  // The fraction of bage is kept: 65.5 to 68 gives 65.5, 66.5 and 67.5, stored in ve at 65, 66 and
  // 67, while ve at 68 stays NaN.
  for (double x = bage; x <= fage; x += 1.0) ages.push_back(x);
  // Sized before any age runs, so that parallel parts assign their own element and the vector
  // never grows under them.
  out.rows.resize(ages.size());
  // Must follow variance_at on the same vw, before that scratch takes another age. It writes only
  // row n and the ve entries of its own age, so parts need no lock.
  const auto keep = [&out, nl, ns](std::size_t n, double x, const VarianceWork& vw) {
    const int a = static_cast<int>(x);
    if (a >= out.ve.lo3() && a <= out.ve.hi3())
      for (int i = 1; i <= nl; ++i)
        for (int j = 1; j <= nl; ++j) out.ve[i][j][a] = vw.var[i][j];
    VarianceRow row;
    row.age = x;
    row.cov = nr::matrix(1, nl, 1, nl);
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) row.cov[i][j] = vw.var[i][j];
    row.death = nr::vector(nl + 1, ns);
    row.death_var = nr::vector(nl + 1, ns);
    row.w = nr::vector(1, nl);
    row.p_death = nr::matrix(1, nl, nl + 1, ns);
    for (int i = 1; i <= nl; ++i) row.w[i] = vw.w[i];
    for (int j = nl + 1; j <= ns; ++j) {
      row.death[j] = vw.d[j];
      row.death_var[j] = vw.VD[j][j];
      // H holds the table at the estimates here, because the last evaluation in variance_at used
      // the unperturbed parameters.
      for (int i = 1; i <= nl; ++i) row.p_death[i][j] = vw.H[i][j][1];
    }
    out.rows[n] = std::move(row);
  };
  const int nages = static_cast<int>(ages.size());
  if (model.threads <= 1 || nages <= 1) {
    // Sized at bage, the youngest age, so the same tables fit all later ones.
    VarianceWork vw = make_variance_work(model, estepm, bage);
    for (std::size_t n = 0; n < ages.size(); ++n) {
      variance_at(model, estepm, ages[n], k, popbased, popweights, vw, work, how);
      keep(n, ages[n], vw);
    }
    return out;
  }
  // Each age on its own with the scratch of its part: an age's values
  // depend on that age alone, so the rows are those of the serial loop.
  struct Scratch {
    VarianceWork vw;
    Workspace work;
  };
  std::vector<std::unique_ptr<Scratch>> scratch(
      static_cast<std::size_t>(std::min(model.threads, nages)));
  parallel_for(model.threads, nages, [&](int part, int n) {
    std::unique_ptr<Scratch>& sc = scratch[static_cast<std::size_t>(part)];
    // Built at the part's first age and reused for its later ones; the caller's work is not
    // touched on this path.
    if (!sc)
      sc = std::make_unique<Scratch>(
          Scratch{make_variance_work(model, estepm, bage), make_workspace(model.dims)});
    const auto u = static_cast<std::size_t>(n);
    variance_at(model, estepm, ages[u], k, popbased, popweights, sc->vw, sc->work, how);
    keep(u, ages[u], sc->vw);
  });
  return out;
}

}  // namespace movra
