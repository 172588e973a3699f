#include "indicators/one_step_probabilities.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "data/combinations.h"
#include "indicators/age_range.h"
#include "numeric/textio.h"

namespace movra {
namespace {

// The curve of one ellipse, without its command word: the parametric
// contour x' cov^-1 x = 4 around (mB, mA).
constexpr const char* kEllipse =
    "%11.3e+ %.3f*(%11.3e*%11.3e*cos(t)+%11.3e*%11.3e*sin(t)), %11.3e +%.3f*(%11.3e*%11.3e*cos(t)+"
    "%11.3e*%11.3e*sin(t)) not";

// The 2x2 covariance of two moves in year^-1, its eigen-decomposition and
// the numbers of the ellipse. B is the horizontal axis, A the vertical one.
struct Ellipse {
  double mB, mA, vB, vA, cAB, cor, lambda1, lambda2, e11, e21, e12, tang;
  bool finite() const {
    return std::isfinite(mB) && std::isfinite(mA) && std::isfinite(e11) && std::isfinite(e21) &&
           std::isfinite(e12) && std::isfinite(std::sqrt(lambda1)) &&
           std::isfinite(std::sqrt(lambda2));
  }
};

// Scales by S = stepm and 12 months a year, evaluated left to right as
// written; nothing is guarded, non-finite results are kept as they are.
Ellipse ellipse_of(double pB, double pA, double vBB, double vAA, double vBA, int stepm) {
  const double S = stepm;
  Ellipse e;
  e.mB = pB / S * 12;
  e.mA = pA / S * 12;
  e.vB = vBB / S * 12 / S * 12;
  e.vA = vAA / S * 12 / S * 12;
  e.cAB = vBA / S * 12 / S * 12;
  e.cor = e.cAB / std::sqrt(e.vB * e.vA);
  const double sum = e.vB + e.vA;
  const double disc = sum * sum - 4 * (e.vB * e.vA - e.cAB * e.cAB);
  e.lambda1 = (std::sqrt(disc) + sum) * 0.5;  // larger eigenvalue
  e.lambda2 = 0.5 * (sum - std::sqrt(disc));  // smaller eigenvalue
  const double d = e.vB - e.lambda1;
  e.e11 = 1 / std::sqrt(d * d / e.cAB / e.cAB + 1);
  e.e21 = (e.lambda1 - e.vB) / e.cAB * e.e11;
  e.e12 = -e.e21;
  e.tang = e.e21 / e.e11;
  return e;
}

// Writes the curve as a plot or replot command, or as a comment line when
// one of its numbers is not finite.
void write_curve(File& gp, const Ellipse& e, bool first) {
  const std::string curve =
      spf(kEllipse, e.mB, 2.0, e.e11, std::sqrt(e.lambda1), e.e12, std::sqrt(e.lambda2), e.mA, 2.0,
          e.e21, std::sqrt(e.lambda1), e.e11, std::sqrt(e.lambda2));
  const char* word = first ? "plot [-pi:pi] " : "replot ";
  gp.pf("\n%s%s%s", e.finite() ? "" : "# ", word, curve.c_str());
}

void write_label(File& gp, int a, const Ellipse& e) {
  const bool ok = std::isfinite(e.mB) && std::isfinite(e.mA);
  gp.pf(ok ? "\nset label \"%d\" at %11.3e,%11.3e center"
           : "\n# set label \"%d\" at %11.3e,%11.3e center",
        a, e.mB, e.mA);
}

}  // namespace

OneStepWork make_onestep_work(const ModelDims& dims) {
  const int npar = dims.npar();
  const int K = dims.nlstate * dims.nstates();
  OneStepWork w;
  w.G = nr::matrix(1, npar, 1, K);
  w.U = nr::matrix(1, K, 1, npar);
  w.W = nr::matrix(1, K, 1, K);
  w.gp = nr::vector(1, K);
  w.gm = nr::vector(1, K);
  w.x = nr::vector(1, npar);
  w.prob = nr::vector(1, K);
  return w;
}

void onestep_delta_method(const ModelDims& dims, const CovTables& cov, const Parameters& params,
                          int k, double age, Workspace& work, OneStepWork& ow) {
  const int npar = dims.npar();
  const int ns = dims.nstates();
  const int K = dims.nlstate * ns;
  const nr::Vector& p = params.p;
  const nr::Vector& delta = params.delta;
  const nr::Matrix& V = params.covmat;
  modelcov_combination(work.modelcov, cov, k, age);
  auto read_probs = [&](nr::Vector& out) {
    int m = 0;
    for (int i = 1; i <= dims.nlstate; ++i)
      for (int j = 1; j <= ns; ++j) out[++m] = work.pmmij[i][j];
  };
  for (int t = 1; t <= npar; ++t) ow.x[t] = p[t];
  for (int t = 1; t <= npar; ++t) {
    ow.x[t] = p[t] + delta[t];
    pmij(work.pmmij, work.modelcov, dims, &ow.x[1]);
    read_probs(ow.gp);
    ow.x[t] = p[t] - delta[t];
    pmij(work.pmmij, work.modelcov, dims, &ow.x[1]);
    read_probs(ow.gm);
    ow.x[t] = p[t];
    for (int m = 1; m <= K; ++m) ow.G[t][m] = (ow.gp[m] - ow.gm[m]) * 0.5 / delta[t];
  }
  // U = G' covmat, then W = U G, each sum in increasing index.
  for (int m = 1; m <= K; ++m)
    for (int t = 1; t <= npar; ++t) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += ow.G[l][m] * V[l][t];
      ow.U[m][t] = s;
    }
  for (int m = 1; m <= K; ++m)
    for (int n = 1; n <= K; ++n) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += ow.U[m][l] * ow.G[l][n];
      ow.W[m][n] = s;
    }
  pmij(work.pmmij, work.modelcov, dims, &p[1]);
  read_probs(ow.prob);
}

void varprob(const FileNames& names, const Parameters& params, const ModelDims& dims,
             const CovTables& cov, double bage, double fage, Workspace& work, Streams& streams) {
  File& log = streams.out.log;
  File& gp = streams.ficgp;
  File& htm = streams.fichtm;
  File& htmcov = streams.fichtmcov;
  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int K = nlstate * ns;

  const std::string fprob = "prob" + names.fileres;
  const std::string fcov = "probcov" + names.fileres;
  const std::string fcor = "probcor" + names.fileres;
  // A file that cannot be created is reported and then skipped: a File that
  // is not open ignores every write.
  auto open = [&](const std::string& name) {
    File f(name, "w");
    if (!f.is_open()) {
      con("Problem with resultfile: %s\n", name.c_str());
      log.pf("Problem with resultfile: %s\n", name.c_str());
    }
    return f;
  };
  File prob = open(fprob);
  File pcov = open(fcov);
  File pcor = open(fcor);
  con("Computing standard deviation of one-step probabilities: result on file '%s' \n",
      fprob.c_str());
  log.pf("Computing standard deviation of one-step probabilities: result on file '%s' \n",
         fprob.c_str());
  con("Computing matrix of variance covariance of one-step probabilities: result on file '%s' \n",
      fcov.c_str());
  log.pf(
      "Computing matrix of variance covariance of one-step probabilities: result on file '%s' \n",
      fcov.c_str());
  con("and correlation matrix of one-step probabilities: result on file '%s' \n", fcor.c_str());
  log.pf("and correlation matrix of one-step probabilities: result on file '%s' \n", fcor.c_str());

  prob.pf("#One-step probabilities and stand. devi in ()\n");
  prob.pf("# Age");
  pcov.pf("#One-step probabilities and covariance matrix\n");
  pcov.pf("# Age");
  pcor.pf("#One-step probabilities and correlation matrix\n");
  pcor.pf("# Age");
  for (int i = 1; i <= nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      prob.pf(" p%1d-%1d (SE)", i, j);
      pcov.pf(" p%1d-%1d ", i, j);
      pcor.pf(" p%1d-%1d ", i, j);
    }

  // Rows only for a non-empty range a loop can step through (the casts
  // below are then defined).
  const bool ages_ok = age_range_usable(bage, fage) && bage <= fage;
  const int alo = ages_ok ? static_cast<int>(bage) : 0;
  const int ahi = ages_ok ? std::max(alo, static_cast<int>(fage)) : alo;
  nr::Matrix P = nr::matrix(1, K, alo, ahi);
  nr::Arr3 V = nr::ma3x(1, K, 1, K, alo, ahi);
  OneStepWork ow = make_onestep_work(dims);

  gp.pf("\n# Routine varprob");
  htm.pf(
      "\n<li><h4> Computing and drawing one step probabilities with their confidence intervals"
      "</h4></li>\n");
  htm.pf("\n");
  htm.pf(
      "\n<li><h4> <a href=\"%s\">Computing matrix of variance-covariance of step probabilities"
      "</a></h4></li>\n",
      names.optionfilehtmcov.c_str());
  htmcov.pf(
      "\n<h4>Computing matrix of variance-covariance of step probabilities</h4>\n  file %s<br>\n",
      names.optionfilehtmcov.c_str());
  htmcov.pf(
      "\nEllipsoids of confidence centered on point (p<inf>ij</inf>, p<inf>kl</inf>) are "
      "estimatedand drawn. It helps understanding how is the covariance between two "
      "incidences. They are expressed in year<sup>-1</sup> in order to be less dependent of "
      "stepm.<br>\n");
  htmcov.pf(
      "\n<br> Contour plot corresponding to x'cov<sup>-1</sup>x = 4 (where x is the column "
      "vector (pij,pkl)) are drawn. It can be understood this way: if pij and pkl where "
      "uncorrelated the (2x2) matrix of covariance would have been (1/(var pij), 0 , 0, "
      "1/(var pkl)), and the confidence interval would be 2 standard deviations wide on each "
      "axis. <br> Now, if both incidences are correlated (usual case) we diagonalised the "
      "inverse of the covariance matrix and made the appropriate rotation to look at the "
      "uncorrelated principal directions.<br>To be simple, these graphs help to understand "
      "the significativity of each parameter in relation to a second other one.<br> \n");

  const std::string stem = subdirf2(names, names.optionfilefiname, "varpijgr");
  const char* N = stem.c_str();
  bool graph_flag = true;
  const int ncomb = ncombinations(cov);
  for (int j1 = 1; j1 <= ncomb; ++j1) {
    if (cov.cptcovn > 0) {
      const std::string pairs = heading_pairs(cov, j1, "V%d=%d ");
      prob.pf("\n#********** Variable %s**********\n#\n", pairs.c_str());
      pcov.pf("\n#********** Variable %s**********\n#\n", pairs.c_str());
      gp.pf("\n#********** Variable %s**********\n#\n", heading_pairs(cov, j1, " V%d=%d ").c_str());
      htm.pf(
          "\n<hr  size=\"2\" color=\"#EC5E5E\">********** Variable %s**********\n<hr size=\"2\" "
          "color=\"#EC5E5E\">",
          pairs.c_str());
      pcor.pf("\n#********** Variable %s**********\n#", pairs.c_str());
    }

    // Age loop: probabilities, covariances and correlations.
    if (ages_ok) {
      for (double age = bage; age <= fage; age++) {
        const int a = static_cast<int>(age);
        onestep_delta_method(dims, cov, params, j1, age, work, ow);
        for (int m = 1; m <= K; ++m) {
          P[m][a] = ow.prob[m];
          for (int n = 1; n <= K; ++n) V[m][n][a] = ow.W[m][n];
        }
        prob.pf("\n%d ", a);
        for (int m = 1; m <= K; ++m) prob.pf("%11.3e (%11.3e) ", P[m][a], std::sqrt(V[m][m][a]));
        pcov.pf("\n%d ", a);
        pcor.pf("\n%d ", a);
        for (int m = 1; m <= K; ++m) {
          pcov.pf("%11.3e ", P[m][a]);
          pcor.pf("%11.3e ", P[m][a]);
        }
        int m = 0;
        for (int i = 1; i <= nlstate; ++i)
          for (int j = 1; j <= ns; ++j) {
            ++m;
            pcov.pf("\n%d %d-%d", a, i, j);
            pcor.pf("\n%d %d-%d", a, i, j);
            for (int n = 1; n <= m; ++n) {
              pcov.pf(" %11.3e", V[m][n][a]);
              pcor.pf(" %11.3e", V[m][n][a] / std::sqrt(V[m][m][a]) / std::sqrt(V[n][n][a]));
            }
          }
      }
    }

    // Ellipse loop: every pair of moves (staying excluded), B = (k2, l2)
    // on the horizontal axis, A = (k1, l1) on the vertical one, j > i.
    bool console_flag = true;
    for (int k1 = 1; k1 <= nlstate; ++k1)
      for (int l1 = 1; l1 <= ns; ++l1) {
        if (l1 == k1) continue;
        const int i = (k1 - 1) * ns + l1;
        for (int k2 = 1; k2 <= nlstate; ++k2)
          for (int l2 = 1; l2 <= ns; ++l2) {
            if (l2 == k2) continue;
            const int j = (k2 - 1) * ns + l2;
            if (j <= i) continue;
            bool plotted = false;  // a finite curve of this pair was plotted
            if (ages_ok) {
              for (double age = bage; age <= fage; age++) {
                const int a = static_cast<int>(age);
                if (a % 5 != 0) continue;
                const Ellipse e =
                    ellipse_of(P[j][a], P[i][a], V[j][j][a], V[i][i][a], V[j][i][a], dims.stepm);
                if (console_flag) {
                  console_flag = false;
                  con("%d %d%d-%d%d mu %.4e %.4e Var %.4e %.4e cor %.3f cov %.4e Eig %.3e %.3e "
                      "1stv %.3f %.3f tang %.3f\nOthers in log...\n",
                      a, k2, l2, k1, l1, e.mB, e.mA, e.vB, e.vA, e.cor, e.cAB, e.lambda1, e.lambda2,
                      e.e11, e.e21, e.tang);
                }
                log.pf(
                    "%d %d%d-%d%d mu %.4e %.4e Var %.4e %.4e cor %.3f cov %.4e Eig %.3e %.3e "
                    "1stv %.3f %.3f tan %.3f\n",
                    a, k2, l2, k1, l1, e.mB, e.mA, e.vB, e.vA, e.cor, e.cAB, e.lambda1, e.lambda2,
                    e.e11, e.e21, e.tang);
                if (graph_flag) {
                  graph_flag = false;
                  gp.pf("\nset parametric;unset label");
                  gp.pf(
                      "\nset log y;set log x; set xlabel \"p%1d%1d (year-1)\";set ylabel "
                      "\"p%1d%1d (year-1)\"",
                      k2, l2, k1, l1);
                  gp.pf("\nset ter png small\nset size 0.65,0.65");
                  htmcov.pf(
                      "\n<br>Ellipsoids of confidence cov(p%1d%1d,p%1d%1d) expressed in "
                      "year<sup>-1</sup> :<a href=\"%s%d%1d%1d-%1d%1d.png\">"
                      "%s%d%1d%1d-%1d%1d.png</A>, ",
                      k2, l2, k1, l1, N, j1, k2, l2, k1, l1, N, j1, k2, l2, k1, l1);
                  htmcov.pf("\n<br><img src=\"%s%d%1d%1d-%1d%1d.png\"> ", N, j1, k2, l2, k1, l1);
                  htmcov.pf("\n<br> Correlation at age %d (%.3f),", a, e.cor);
                  gp.pf("\nset out \"%s%d%1d%1d-%1d%1d.png\"", N, j1, k2, l2, k1, l1);
                  write_label(gp, a, e);
                  gp.pf("\n# Age %d, p%1d%1d - p%1d%1d", a, k2, l2, k1, l1);
                } else {
                  htmcov.pf(" %d (%.3f),", a, e.cor);
                  gp.pf("\n# Age %d, p%1d%1d - p%1d%1d", a, k2, l2, k1, l1);
                  write_label(gp, a, e);
                }
                // The first plotted curve of a pair opens its picture; a
                // curve written as a comment does not count.
                write_curve(gp, e, !plotted);
                if (e.finite()) plotted = true;
              }
            }
            // When the pair drew ages but none of their curves was finite,
            // a replot would repeat the previous pair's curve in this
            // picture: the closing line is then a comment too.
            const bool nothing_drawn = !graph_flag && !plotted;
            gp.pf("\n%sset out \"%s%d%1d%1d-%1d%1d.png\";replot;", nothing_drawn ? "# " : "", N, j1,
                  k2, l2, k1, l1);
            graph_flag = true;
          }
      }
  }

  prob.close();
  pcov.close();
  pcor.close();
  gp.flush();
  htmcov.flush();
}

}  // namespace movra
