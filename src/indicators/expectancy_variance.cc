#include "indicators/expectancy_variance.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"

namespace movra {

DeltaSumWork make_delta_sum_work(int npar, int M) {
  DeltaSumWork w;
  w.S = nr::matrix(1, npar, 1, M);
  w.A = nr::matrix(1, M, 1, npar);
  w.B = nr::matrix(1, M, 1, M);
  return w;
}

void delta_double_sum(const nr::Arr3& G, int hlo, int hhi, const nr::Matrix& V, int npar, int M,
                      double tau, nr::Matrix& out, DeltaSumWork& work, VarianceSum how) {
  for (int m = 1; m <= M; ++m)
    for (int mm = 1; mm <= M; ++mm) out[m][mm] = 0.0;
  if (how == VarianceSum::kFactorised) {
    // S = tau * sum over h of G[h]; out = S' V S, as (S' V) S.
    nr::Matrix& S = work.S;
    for (int t = 1; t <= npar; ++t) {
      double* srow = S.row(t);  // srow[m - 1] is S[t][m]
      for (int m = 0; m < M; ++m) srow[m] = 0.0;
      for (int h = hlo; h <= hhi; ++h) {
        const double* g = &G.at(h, t, 1);
        for (int m = 0; m < M; ++m) srow[m] += g[m];
      }
      for (int m = 0; m < M; ++m) srow[m] *= tau;
    }
    for (int m = 1; m <= M; ++m)
      for (int t2 = 1; t2 <= npar; ++t2) {
        double acc = 0.0;
        for (int t = 1; t <= npar; ++t) acc += S[t][m] * V[t][t2];
        work.A[m][t2] = acc;
      }
    for (int m = 1; m <= M; ++m)
      for (int mm = 1; mm <= M; ++mm) {
        double acc = 0.0;
        for (int t = 1; t <= npar; ++t) acc += work.A[m][t] * S[t][mm];
        out[m][mm] = acc;
      }
    return;
  }
  // Literal double loop: for every pair (h, h'), A = G[h]' V, B = A G[h'],
  // out += B tau^2.
  for (int h = hlo; h <= hhi; ++h) {
    for (int h2 = hlo; h2 <= hhi; ++h2) {
      for (int m = 1; m <= M; ++m)
        for (int t2 = 1; t2 <= npar; ++t2) {
          double acc = 0.0;
          for (int t = 1; t <= npar; ++t) acc += G.at(h, t, m) * V[t][t2];
          work.A[m][t2] = acc;
        }
      for (int m = 1; m <= M; ++m)
        for (int mm = 1; mm <= M; ++mm) {
          double acc = 0.0;
          for (int t = 1; t <= npar; ++t) acc += work.A[m][t] * G.at(h2, t, mm);
          work.B[m][mm] = acc;
        }
      for (int m = 1; m <= M; ++m)
        for (int mm = 1; mm <= M; ++mm) out[m][mm] += work.B[m][mm] * tau * tau;
    }
  }
}

std::string variant_label(int popbased, int mobilav) {
  if (popbased == 1) return mobilav != 0 ? "-populbased-mobilav-" : "-populbased-nomobil-";
  return "-stablbased-";
}

std::string mortality_file_name(const std::string& fileres, int k, int popbased, int mobilav) {
  return "prmorprev" + spf("%-d", k) + variant_label(popbased, mobilav) + fileres;
}

void stable_weights(nr::Matrix& PL, const ModelDims& dims, const CovTables& cov, const double* p1,
                    double age, double tol, int k, Workspace& work, nr::Vector& w) {
  prevalim(PL, dims, cov, p1, age, tol, k, work);
  for (int i = 1; i <= dims.nlstate; ++i) w[i] = PL[i][i];
}

namespace {

// Weights at age x for parameters p1: the stable prevalence, or the fixed
// population weights (missing where there is no observation).
void weights_at(const ExpectancyModel& em, nr::Matrix& PL, const double* p1, double x, double tol,
                int k, int popbased, const nr::Arr3& popweights, Workspace& work, nr::Vector& w) {
  if (popbased == 1) {
    // Fixed weights: they do not depend on the parameters.
    for (int i = 1; i <= em.dims.nlstate; ++i)
      w[i] = prevalence_at(popweights, static_cast<int>(x), i, k);
  } else {
    stable_weights(PL, em.dims, em.cov, p1, x, tol, k, work, w);
  }
}

// Weighted h-step probabilities g[h][j] = sum_i w_i H[i][j][h], h = 0..nh,
// and weighted probabilities of dying within one expectancy step dd[j].
void weighted(const ExpectancyModel& em, const double* p1, double x, int r, int nh, int k,
              int popbased, const nr::Arr3& popweights, nr::Matrix& PL, double tol,
              VarianceWork& vw, Workspace& work, nr::Matrix& g, nr::Vector& dd) {
  const int nl = em.dims.nlstate, ns = em.dims.nstates();
  // At least one step: the death probabilities read step 1.
  hpxij(vw.H, std::max(nh, 1), x, r, p1, em.dims, em.cov, k, work);
  weights_at(em, PL, p1, x, tol, k, popbased, popweights, work, vw.w);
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

VarianceWork make_variance_work(const ExpectancyModel& em, double b0) {
  const ModelDims& dims = em.dims;
  const int nl = dims.nlstate, ns = dims.nstates(), npar = dims.npar();
  const int stepm = dims.stepm > 0 ? dims.stepm : 1;
  const int r = em.estepm >= stepm ? em.estepm / stepm : 1;
  VarianceWork vw;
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
  for (int t = 1; t <= npar; ++t) vw.pp[t] = em.p[t];
  vw.var = nr::matrix(1, nl, 1, nl);
  vw.sum = make_delta_sum_work(npar, nl);
  return vw;
}

void variance_at(const ExpectancyModel& em, double x, int k, int popbased,
                 const nr::Arr3& popweights, nr::Matrix& PL, double tol, VarianceWork& vw,
                 Workspace& work, VarianceSum how) {
  const ModelDims& dims = em.dims;
  const int nl = dims.nlstate, ns = dims.nstates(), npar = dims.npar();
  const int r = em.estepm / dims.stepm;
  const double tau = r * dims.stepm / 12.0;
  const int nh = std::min(hstep_count(x, dims.stepm, r), vw.hmax);
  for (int t = 1; t <= npar; ++t) {
    const double dt = em.delta[t];
    vw.pp[t] = em.p[t] + dt;
    weighted(em, &vw.pp[1], x, r, nh, k, popbased, popweights, PL, tol, vw, work, vw.gp, vw.dp);
    vw.pp[t] = em.p[t] - dt;
    weighted(em, &vw.pp[1], x, r, nh, k, popbased, popweights, PL, tol, vw, work, vw.gm, vw.dm);
    vw.pp[t] = em.p[t];
    for (int h = 0; h <= nh; ++h)
      for (int j = 1; j <= nl; ++j) vw.G.at(h, t, j) = (vw.gp[h][j] - vw.gm[h][j]) * 0.5 / dt;
    for (int j = nl + 1; j <= ns; ++j) vw.D[t][j] = (vw.dp[j] - vw.dm[j]) * 0.5 / dt;
  }
  // Both step bounds inclusive: e.j counts every p.j(h), h = 0..nh.
  delta_double_sum(vw.G, 0, nh, em.V, npar, nl, tau, vw.var, vw.sum, how);
  // VD = (D' V) D over the death states.
  for (int j = nl + 1; j <= ns; ++j)
    for (int t2 = 1; t2 <= npar; ++t2) {
      double acc = 0.0;
      for (int t = 1; t <= npar; ++t) acc += vw.D[t][j] * em.V[t][t2];
      vw.DV[j][t2] = acc;
    }
  for (int j = nl + 1; j <= ns; ++j)
    for (int j2 = nl + 1; j2 <= ns; ++j2) {
      double acc = 0.0;
      for (int t = 1; t <= npar; ++t) acc += vw.DV[j][t] * vw.D[t][j2];
      vw.VD[j][j2] = acc;
    }
  // Values at the estimates (gp is free again).
  weighted(em, &em.p[1], x, r, nh, k, popbased, popweights, PL, tol, vw, work, vw.gp, vw.d);
}

void varevsij(const FileNames& names, nr::Arr3& VE, const ExpectancyModel& em, double bage,
              double fage, nr::Matrix& PL, double tol, int k, int popbased, int mobilav,
              const nr::Arr3& popweights, File& ficresvij, Streams& st, Workspace& work,
              VarianceSum how) {
  const ModelDims& dims = em.dims;
  const int nl = dims.nlstate;
  const int ns = dims.nstates();
  File& log = st.out.log;
  if (em.estepm < dims.stepm || dims.stepm <= 0) {
    con("Problem %d lower than %d\n", em.estepm, dims.stepm);
    return;
  }
  const std::string label = variant_label(popbased, mobilav);
  const std::string mortname = mortality_file_name(names.fileres, k, popbased, mobilav);

  File mort(mortname, "w");
  if (!mort.is_open()) {
    // Without its file the mortality output of this call (rows, graph and
    // links) is skipped; the variances are still computed and written.
    con("Problem with resultfile: %s\n", mortname.c_str());
    log.pf("Problem with resultfile: %s\n", mortname.c_str());
  } else {
    con("Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file '%s' \n", mortname.c_str());
    log.pf("Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file '%s' \n",
           mortname.c_str());
    mort.pf(
        "# probabilities of dying before estepm=%d months for people of exact age and "
        "weighted probabilities w1*p1j+w2*p2j+... stand dev in()\n",
        em.estepm);
    mort.pf("# Age cov=%-d", k);
    for (int j = nl + 1; j <= ns; ++j) {
      mort.pf(" p.%-d SE", j);
      for (int i = 1; i <= nl; ++i) mort.pf(" w%1d p%-d%-d", i, i, j);
    }
    mort.pf("\n");
    st.ficgp.pf("\n# Routine varevsij");
    st.fichtm.pf(
        "\n<li><h4> Computing probabilities of dying over estepm months as a weighted "
        "average (i.e global mortality independent of initial healh state)</h4></li>\n");
    st.fichtm.pf("\n<br>%s  <br>\n", label.c_str());
  }

  ficresvij.pf(
      "# Variance and covariance of health expectancies e.j \n#  (weighted average of "
      "eij where weights are the stable prevalence in health states i\n");
  ficresvij.pf("# Age");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) ficresvij.pf(" Cov(e%1d, e%1d)", i, j);
  ficresvij.pf("\n");

  VarianceWork vw = make_variance_work(em, bage);
  for (double x = bage; x <= fage; x += 1.0) {
    const int a = static_cast<int>(x);
    variance_at(em, x, k, popbased, popweights, PL, tol, vw, work, how);
    if (a >= VE.lo3() && a <= VE.hi3())
      for (int i = 1; i <= nl; ++i)
        for (int j = 1; j <= nl; ++j) VE[i][j][a] = vw.var[i][j];
    mort.pf("%3d %d ", a, k);
    for (int j = nl + 1; j <= ns; ++j) {
      mort.pf(" %11.3e %11.3e", vw.d[j], std::sqrt(vw.VD[j][j]));
      for (int i = 1; i <= nl; ++i) mort.pf(" %11.3e %11.3e ", vw.w[i], vw.H[i][j][1]);
    }
    mort.pf("\n");
    ficresvij.pf("%.0f ", x);
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) ficresvij.pf(" %.4f", vw.var[i][j]);
    ficresvij.pf("\n");
  }

  if (mort.is_open()) {
    const std::string F = subdirf(names, mortname);
    const std::string GP = subdirf3(names, names.optionfilefiname, "varmuptjgr", label);
    const std::string klabel = spf("%-d", k);
    st.ficgp.pf("\nset noparametric;set nolabel; set ter png small;set size 0.65, 0.65");
    st.ficgp.pf(
        "\n set log y; set nolog x;set xlabel \"Age\"; set ylabel \"Force of mortality "
        "(year-1)\";");
    // The output is named before the one plot command that draws the three
    // curves (a replot would append a second image to the same file).
    st.ficgp.pf("\nset out \"%s%s.png\";", GP.c_str(), klabel.c_str());
    st.ficgp.pf("\n plot \"%s\"  u 1:($3) not w l lt 1 ,\\", F.c_str());
    st.ficgp.pf("\n \"%s\"  u 1:(($3+1.96*$4)) t \"95%% interval\" w l lt 2 ,\\", F.c_str());
    st.ficgp.pf("\n \"%s\"  u 1:(($3-1.96*$4)) not w l lt 2 \n", F.c_str());
    st.fichtm.pf(
        "\n<br> File (multiple files are possible if covariates are present): <A "
        "href=\"%s\">%s</a>\n",
        F.c_str(), F.c_str());
    st.fichtm.pf(
        "\n<br> Probability is computed over estepm=%d months. <br> <img "
        "src=\"%s%s.png\"> <br>\n",
        em.estepm, GP.c_str(), klabel.c_str());
    if (!mort.close()) {
      con("Problem with resultfile: %s\n", mortname.c_str());
      log.pf("Problem with resultfile: %s\n", mortname.c_str());
    }
  }
  st.ficgp.flush();
  st.fichtm.flush();
}

}  // namespace movra
