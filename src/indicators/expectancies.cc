#include "indicators/expectancies.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"

namespace movra {
ExpectancyWork make_expectancy_work(const ExpectancyModel& em, int b0) {
  const ModelDims& dims = em.dims;
  const int ns = dims.nstates();
  const int npar = dims.npar();
  const int M = dims.nlstate * dims.nlstate;
  const int r = dims.stepm > 0 && em.estepm >= dims.stepm ? em.estepm / dims.stepm : 1;
  ExpectancyWork ew;
  ew.hmax = std::max(1, hstep_count(b0, dims.stepm > 0 ? dims.stepm : 1, r));
  ew.H = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.Pp = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.Pm = nr::ma3x(1, ns, 1, ns, 0, ew.hmax);
  ew.G = nr::ma3x(0, ew.hmax, 1, npar, 1, M);
  ew.e = nr::matrix(1, dims.nlstate, 1, dims.nlstate);
  ew.var = nr::matrix(1, M, 1, M);
  ew.pp = nr::vector(1, npar);
  for (int t = 1; t <= npar; ++t) ew.pp[t] = em.p[t];
  ew.sum = make_delta_sum_work(npar, M);
  return ew;
}

void expectancies_at(const ExpectancyModel& em, double x, int k, ExpectancyWork& ew,
                     Workspace& work, VarianceSum how) {
  const ModelDims& dims = em.dims;
  const int nl = dims.nlstate;
  const int npar = dims.npar();
  const int M = nl * nl;  // pair (i, j) is m = (i - 1) * nlstate + j
  const int r = em.estepm / dims.stepm;
  const double tau = r * dims.stepm / 12.0;
  const int nh = std::min(hstep_count(x, dims.stepm, r), ew.hmax);

  hpxij(ew.H, nh, x, r, &em.p[1], dims, em.cov, k, work);
  // Gradients of the step terms (P(h) + P(h+1)) / 2 by central differences.
  for (int t = 1; t <= npar; ++t) {
    const double dt = em.delta[t];
    ew.pp[t] = em.p[t] + dt;
    hpxij(ew.Pp, nh, x, r, &ew.pp[1], dims, em.cov, k, work);
    ew.pp[t] = em.p[t] - dt;
    hpxij(ew.Pm, nh, x, r, &ew.pp[1], dims, em.cov, k, work);
    ew.pp[t] = em.p[t];
    for (int h = 0; h < nh; ++h) {
      double* g = &ew.G.at(h, t, 1);
      for (int i = 1; i <= nl; ++i)
        for (int j = 1; j <= nl; ++j) {
          const double gp = (ew.Pp[i][j][h] + ew.Pp[i][j][h + 1]) / 2;
          const double gm = (ew.Pm[i][j][h] + ew.Pm[i][j][h + 1]) / 2;
          g[(i - 1) * nl + j - 1] = (gp - gm) * 0.5 / dt;
        }
    }
  }
  delta_double_sum(ew.G, 0, nh - 1, em.V, npar, M, tau, ew.var, ew.sum, how);
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) {
      double e = 0.0;
      for (int h = 0; h < nh; ++h) e += (ew.H[i][j][h] + ew.H[i][j][h + 1]) * 0.5 * tau;
      ew.e[i][j] = e;
    }
}

void evsij(nr::Arr3& eij, const ExpectancyModel& em, int b0, int b1, int k, Workspace& work,
           File& ficreseij, File& log, VarianceSum how) {
  const ModelDims& dims = em.dims;
  const int nl = dims.nlstate;

  ficreseij.pf("# Health expectancies\n");
  ficreseij.pf("# Age");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) ficreseij.pf(" %1d-%1d (SE)", i, j);
  ficreseij.pf("\n");

  if (em.estepm < dims.stepm || dims.stepm <= 0) {
    con("Problem %d lower than %d\n", em.estepm, dims.stepm);
    return;
  }
  ExpectancyWork ew = make_expectancy_work(em, b0);
  for (int a = b0; a <= b1; ++a) {
    const double x = a;
    con("%d|", a);
    std::fflush(stdout);
    log.pf("%d|", a);
    log.flush();
    expectancies_at(em, x, k, ew, work, how);
    const bool in_e = a >= eij.lo3() && a <= eij.hi3();
    ficreseij.pf("%3.0f", x);
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) {
        if (in_e) eij[i][j][a] = ew.e[i][j];
        const int m = (i - 1) * nl + j;
        ficreseij.pf(" %9.4f (%.4f)", ew.e[i][j], std::sqrt(ew.var[m][m]));
      }
    ficreseij.pf("\n");
  }
  con("\n");
  log.pf("\n");
}

void total_expectancies(File& ficrest, const nr::Arr3& eij, const nr::Arr3& VE,
                        const ExpectancyModel& em, double bage, double fage, nr::Matrix& PL, int k,
                        int popbased, const nr::Arr3& popweights, Workspace& work) {
  const int nl = em.dims.nlstate;
  ficrest.pf("#Total LEs with variances: e.. (std) ");
  for (int i = 1; i <= nl; ++i) ficrest.pf("e.%d (std) ", i);
  ficrest.pf("\n");
  nr::Vector w = nr::vector(1, nl);
  for (double x = bage; x <= fage; x += 1.0) {
    const int a = static_cast<int>(x);
    if (popbased == 1) {
      for (int i = 1; i <= nl; ++i) w[i] = prevalence_at(popweights, a, i, k);
    } else {
      stable_weights(PL, em.dims, em.cov, &em.p[1], x, 1e-10, k, work, w);
    }
    double etot = 0.0, vtot = 0.0;
    for (int j = 1; j <= nl; ++j) {
      double ej = 0.0;
      for (int i = 1; i <= nl; ++i) ej += w[i] * eij[i][j][a];
      etot += ej;
    }
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) vtot += VE[i][j][a];
    ficrest.pf(" %4.0f", x);
    ficrest.pf(" %7.3f (%7.3f)", etot, std::sqrt(vtot));
    for (int j = 1; j <= nl; ++j) {
      double ej = 0.0;
      for (int i = 1; i <= nl; ++i) ej += w[i] * eij[i][j][a];
      ficrest.pf(" %7.3f (%7.3f)", ej, std::sqrt(VE[j][j][a]));
    }
    ficrest.pf("\n");
  }
}

}  // namespace movra
