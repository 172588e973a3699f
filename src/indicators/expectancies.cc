/*
 * Computes the expected years spent in each live state from each starting state, with delta-method
 * variances. For one age, transition probabilities over successive horizons are integrated by the
 * trapezoid rule, and their gradients in the parameters feed the variance sum. That calculation is
 * repeated over a range of integer ages, serially or with separate scratch per thread, and the
 * tables it fills are finally averaged over a distribution of starting states. A pair (i, j) is
 * flattened to m = (i - 1) * nlstate + j wherever a covariance between pairs is stored.
 */
#include "indicators/expectancies.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"
#include "numeric/parallel_for.h"

namespace movra {
// Scratch is sized by the step count at age b0, and expectancies_at caps its own count at hmax, so
// b0 should be the age that needs the most steps, or later horizons are cut off. Invalid steps
// fall back to r = 1 here rather than dividing by zero.
ExpectancyWork make_expectancy_work(const FittedModel& model, int estepm, int b0) {
  const ModelDims& dims = model.dims;
  const int ns = dims.nstates();
  const int npar = dims.npar();
  const int M = dims.nlstate * dims.nlstate;
  const int r = dims.stepm > 0 && estepm >= dims.stepm ? estepm / dims.stepm : 1;
  ExpectancyWork ew;
  ew.hmax = std::max(1, hstep_count(b0, dims.stepm > 0 ? dims.stepm : 1, r));
  ew.H = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.Pp = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.Pm = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.G = nr::ma3x(0, ew.hmax, 1, npar, 1, M);
  ew.e = nr::matrix(1, dims.nlstate, 1, dims.nlstate);
  ew.var = nr::matrix(1, M, 1, M);
  ew.pp = nr::vector(1, npar);
  // pp starts equal to the estimates; expectancies_at shifts one entry at a time and puts it back,
  // so this holds between calls.
  for (int t = 1; t <= npar; ++t) ew.pp[t] = model.params.p[t];
  ew.sum = make_delta_sum_work(npar, M);
  return ew;
}

void expectancies_at(const FittedModel& model, int estepm, double x, int k, ExpectancyWork& ew,
                     Workspace& work, VarianceSum how) {
  const ModelDims& dims = model.dims;
  const CovTables& cov = model.cov;
  const nr::Vector& p = model.params.p;
  const nr::Vector& delta = model.params.delta;
  const int nl = dims.nlstate;
  const int npar = dims.npar();
  const int M = nl * nl;  // pair (i, j) is m = (i - 1) * nlstate + j
  const int r = estepm / dims.stepm;
  // Width of one step in years, taken from the whole model steps actually used: stepm = 5 and
  // estepm = 12 give r = 2 and tau = 10 / 12, not 1.
  const double tau = r * dims.stepm / 12.0;
  const int nh = std::min(hstep_count(x, dims.stepm, r), ew.hmax);

  hpxij(ew.H, nh, x, r, &p[1], dims, cov, k, work);
  // Gradients of the step terms (P(h) + P(h+1)) / 2 by central differences.
  for (int t = 1; t <= npar; ++t) {
    // The difference is divided by dt, so delta[t] must not be zero.
    const double dt = delta[t];
    ew.pp[t] = p[t] + dt;
    hpxij(ew.Pp, nh, x, r, &ew.pp[1], dims, cov, k, work);
    ew.pp[t] = p[t] - dt;
    hpxij(ew.Pm, nh, x, r, &ew.pp[1], dims, cov, k, work);
    ew.pp[t] = p[t];
    for (int h = 0; h < nh; ++h) {
      // Points at the run of M entries for step h and parameter t, which is why the offset below
      // is m - 1.
      double* g = &ew.G.at(h, t, 1);
      for (int i = 1; i <= nl; ++i)
        for (int j = 1; j <= nl; ++j) {
          const double gp = (ew.Pp[i][j][h] + ew.Pp[i][j][h + 1]) / 2;
          const double gm = (ew.Pm[i][j][h] + ew.Pm[i][j][h + 1]) / 2;
          g[(i - 1) * nl + j - 1] = (gp - gm) * 0.5 / dt;
        }
    }
  }
  // G holds gradients without the step width, so tau is handed over separately. The last term is
  // nh - 1 because each term already reads horizon h + 1.
  delta_double_sum(ew.G, 0, nh - 1, model.params.covmat, npar, M, tau, ew.var, ew.sum, how);
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) {
      double e = 0.0;
      // Trapezoid rule: probabilities 1, 0.8, 0.5 with tau = 1 give 0.9 + 0.65 = 1.55 years.
      for (int h = 0; h < nh; ++h) e += (ew.H[i][j][h] + ew.H[i][j][h + 1]) * 0.5 * tau;
      ew.e[i][j] = e;
    }
}

HealthExpectancies health_expectancies(const FittedModel& model, int estepm, int b0, int b1, int k,
                                       Workspace& work, VarianceSum how,
                                       const AgeProgress& progress) {
  const int nl = model.dims.nlstate;
  HealthExpectancies out;
  out.k = k;
  out.nlstate = nl;
  out.b0 = b0;
  out.b1 = b1;
  // An empty range (b1 < b0) still gets one age column, b0, which stays NaN because the loop over
  // ages never runs.
  out.e = nr::ma3x(1, nl, 1, nl, b0, b1 >= b0 ? b1 : b0);
  out.e.fill(std::numeric_limits<double>::quiet_NaN());
  out.var = nr::ma3x(1, nl, 1, nl, b0, b1 >= b0 ? b1 : b0);
  out.var.fill(std::numeric_limits<double>::quiet_NaN());
  out.total = nr::matrix(1, nl, b0, b1 >= b0 ? b1 : b0);
  out.total_var = nr::matrix(1, nl, b0, b1 >= b0 ? b1 : b0);
  for (int i = 1; i <= nl; ++i)
    for (int a = b0; a <= (b1 >= b0 ? b1 : b0); ++a)
      out.total[i][a] = out.total_var[i][a] = std::numeric_limits<double>::quiet_NaN();
  if (!expectancy_steps_valid(estepm, model.dims.stepm)) return out;
  out.computed = true;

  // Writes only the column of age a, so parts handling different ages can call it at the same
  // time.
  const auto keep = [&out, nl](int a, const ExpectancyWork& ew) {
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) {
        const int m = (i - 1) * nl + j;
        out.e[i][j][a] = ew.e[i][j];
        out.var[i][j][a] = ew.var[m][m];
      }
    // e_i. sums the row i; its variance the block of row i of Var.
    for (int i = 1; i <= nl; ++i) {
      // Summing the whole block brings in the covariances: with nl = 2, row i = 2 covers m = 3 and
      // 4, so v = Var33 + Var34 + Var43 + Var44.
      double e = 0.0, v = 0.0;
      for (int j = 1; j <= nl; ++j) {
        e += ew.e[i][j];
        for (int jj = 1; jj <= nl; ++jj) v += ew.var[(i - 1) * nl + j][(i - 1) * nl + jj];
      }
      out.total[i][a] = e;
      out.total_var[i][a] = v;
    }
  };
  if (model.threads <= 1 || b1 <= b0) {
    ExpectancyWork ew = make_expectancy_work(model, estepm, b0);
    for (int a = b0; a <= b1; ++a) {
      const double x = a;
      if (progress) progress(a);
      expectancies_at(model, estepm, x, k, ew, work, how);
      keep(a, ew);
    }
    return out;
  }
  // Each age on its own with the scratch of its part (each age's values
  // depend on that age alone); the marks in age order once all are done.
  struct Scratch {
    ExpectancyWork ew;
    Workspace work;
  };
  const int nages = b1 - b0 + 1;
  std::vector<std::unique_ptr<Scratch>> scratch(
      static_cast<std::size_t>(std::min(model.threads, nages)));
  // A part builds its scratch at its first age and reuses it afterwards. Passing b0, not the
  // part's own first age, gives the same hmax as the serial path.
  parallel_for(model.threads, nages, [&](int part, int n) {
    std::unique_ptr<Scratch>& sc = scratch[static_cast<std::size_t>(part)];
    if (!sc)
      sc = std::make_unique<Scratch>(
          Scratch{make_expectancy_work(model, estepm, b0), make_workspace(model.dims)});
    expectancies_at(model, estepm, b0 + n, k, sc->ew, sc->work, how);
    keep(b0 + n, sc->ew);
  });
  if (progress)
    for (int a = b0; a <= b1; ++a) progress(a);
  return out;
}

// Expects he.e and ve to cover every truncated age from bage to fage. The variances are read from
// ve, not from he.var, which holds them per starting state.
TotalExpectancies total_expectancies(const HealthExpectancies& he, const nr::Arr3& ve,
                                     const FittedModel& model, double bage, double fage,
                                     int popbased, const nr::Arr3& popweights, Workspace& work) {
  const int nl = model.dims.nlstate;
  const int k = he.k;
  const nr::Arr3& eij = he.e;
  TotalExpectancies out;
  out.nlstate = nl;
  nr::Matrix PL = alloc_pl(nl);
  nr::Vector w = nr::vector(1, nl);
  for (double x = bage; x <= fage; x += 1.0) {
    // The tables are read at the truncated age while the stable weights use x itself: bage = 50.5
    // reads column 50 but weights at 50.5.
    const int a = static_cast<int>(x);
    if (popbased == 1) {
      for (int i = 1; i <= nl; ++i) w[i] = prevalence_at(popweights, a, i, k);
    } else {
      stable_weights(PL, model.dims, model.cov, &model.params.p[1], x, 1e-10, k, work, w);
    }
    TotalExpectancyRow row;
    row.age = x;
    double etot = 0.0, vtot = 0.0;
    for (int j = 1; j <= nl; ++j) {
      double ej = 0.0;
      for (int i = 1; i <= nl; ++i) ej += w[i] * eij[i][j][a];
      etot += ej;
    }
    // The variance of a sum is the sum of all covariances: variances 1 and 2 with covariance 0.5
    // give 1 + 2 + 0.5 + 0.5 = 4.
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) vtot += ve[i][j][a];
    row.total = etot;
    row.total_var = vtot;
    row.e = nr::vector(1, nl);
    row.var = nr::vector(1, nl);
    for (int j = 1; j <= nl; ++j) {
      double ej = 0.0;
      for (int i = 1; i <= nl; ++i) ej += w[i] * eij[i][j][a];
      row.e[j] = ej;
      row.var[j] = ve[j][j][a];
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace movra
