/*
 * Perturbs each model parameter up and down, turns the differences in the one-step probabilities
 * into a covariance matrix, and derives correlations and confidence ellipses from it. For each
 * combination, varprob first runs the delta method at each age and stores the results by integer
 * age; only then does it build the ellipses, which read those tables. One set of work arrays is
 * overwritten at each age, so results are copied out before the next call.
 */
#include "indicators/one_step_probabilities.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/combinations.h"
#include "indicators/age_range.h"
#include "indicators/intervals.h"

namespace movra {
namespace {

// Scales by S = stepm and 12 months a year, evaluated left to right as
// written; nothing is guarded, non-finite results are kept as they are.
Ellipse ellipse_of(double pB, double pA, double vBB, double vAA, double vBA, int stepm) {
  // With stepm = 6, a probability of 0.02 becomes 0.02 / 6 * 12 = 0.04 per year, and variances and
  // the covariance grow by 2 * 2 = 4.
  const double S = stepm;
  Ellipse e;
  e.mB = pB / S * 12;
  e.mA = pA / S * 12;
  e.vB = vBB / S * 12 / S * 12;
  e.vA = vAA / S * 12 / S * 12;
  e.cAB = vBA / S * 12 / S * 12;
  e.cor = e.cAB / std::sqrt(e.vB * e.vA);
  const double sum = e.vB + e.vA;
  // Discriminant of the characteristic polynomial, whose roots are the eigenvalues: trace squared
  // minus four times the determinant.
  const double disc = sum * sum - 4 * (e.vB * e.vA - e.cAB * e.cAB);
  e.lambda1 = (std::sqrt(disc) + sum) * 0.5;  // larger eigenvalue
  e.lambda2 = 0.5 * (sum - std::sqrt(disc));  // smaller eigenvalue
  const double d = e.vB - e.lambda1;
  // The eigenvector of lambda1 is proportional to (1, (lambda1 - vB) / cAB); e11 is the factor
  // that gives it unit length. With cAB = 0 the divisions leave e21 not finite, which finite()
  // then reports.
  e.e11 = 1 / std::sqrt(d * d / e.cAB / e.cAB + 1);
  e.e21 = (e.lambda1 - e.vB) / e.cAB * e.e11;
  e.e12 = -e.e21;
  e.tang = e.e21 / e.e11;
  return e;
}

}  // namespace

// Takes the square roots of the eigenvalues because a slightly negative lambda2 is itself finite
// but has no real axis length. The correlation and tang are not tested.
bool Ellipse::finite() const {
  return std::isfinite(mB) && std::isfinite(mA) && std::isfinite(e11) && std::isfinite(e21) &&
         std::isfinite(e12) && std::isfinite(std::sqrt(lambda1)) &&
         std::isfinite(std::sqrt(lambda2));
}

// Sizes depend only on the model dimensions, so one result serves all ages and combinations.
// Indices start at 1, like the parameters.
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
  // Set once, since only the parameters change between the pmij calls below.
  modelcov_combination(work.modelcov, cov, k, age);
  // Flattens the live rows of pmmij into m = (i - 1) * ns + j; it must run before the next pmij
  // call overwrites them.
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
    // Restored from p, not by adding delta back, so no rounding error carries into the next
    // parameter's difference.
    ow.x[t] = p[t];
    // Each delta[t] must be non-zero, as it divides the difference.
    for (int m = 1; m <= K; ++m) ow.G[t][m] = (ow.gp[m] - ow.gm[m]) * 0.5 / delta[t];
  }
  // U = G' covmat, then W = U G, each sum in increasing index.
  for (int m = 1; m <= K; ++m)
    for (int t = 1; t <= npar; ++t) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += delta_product(ow.G[l][m], V[l][t]);
      ow.U[m][t] = s;
    }
  for (int m = 1; m <= K; ++m)
    for (int n = 1; n <= K; ++n) {
      double s = 0.0;
      for (int l = 1; l <= npar; ++l) s += delta_product(ow.G[l][n], ow.U[m][l]);
      ow.W[m][n] = s;
    }
  // Evaluated last, so pmmij is left holding the probabilities at the unperturbed parameters.
  pmij(work.pmmij, work.modelcov, dims, &p[1]);
  read_probs(ow.prob);
}

OneStepProbabilities varprob(const Parameters& params, const ModelDims& dims, const CovTables& cov,
                             double bage, double fage, Workspace& work) {
  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int K = nlstate * ns;
  OneStepProbabilities t;
  t.nlstate = nlstate;
  t.ns = ns;

  // Rows only for a non-empty range a loop can step through (the casts
  // below are then defined).
  const bool ages_ok = age_range_usable(bage, fage) && bage <= fage;
  // Without usable ages the tables shrink to the single index 0; each combination still gets its
  // pairs, with no ellipses.
  const int alo = ages_ok ? static_cast<int>(bage) : 0;
  const int ahi = ages_ok ? std::max(alo, static_cast<int>(fage)) : alo;
  nr::Matrix P = nr::matrix(1, K, alo, ahi);
  nr::Arr3 V = nr::ma3x(1, K, 1, K, alo, ahi);
  OneStepWork ow = make_onestep_work(dims);

  const int ncomb = ncombinations(cov);
  for (int j1 = 1; j1 <= ncomb; ++j1) {
    OneStepCombination c;
    // Age loop: probabilities, covariances and correlations.
    if (ages_ok) {
      for (double age = bage; age <= fage; age++) {
        // Fractional ages share the index of their integer part: from bage = 50.5 the rows are 50,
        // 51, and so on, while the model is evaluated at 50.5, 51.5.
        const int a = static_cast<int>(age);
        onestep_delta_method(dims, cov, params, j1, age, work, ow);
        for (int m = 1; m <= K; ++m) {
          P[m][a] = ow.prob[m];
          for (int n = 1; n <= K; ++n) V[m][n][a] = ow.W[m][n];
        }
        OneStepAgeRow row;
        row.age = a;
        row.prob = nr::vector(1, K);
        row.cov = nr::matrix(1, K, 1, K);
        row.cor = nr::matrix(1, K, 1, K);
        for (int m = 1; m <= K; ++m) {
          row.prob[m] = P[m][a];
          for (int n = 1; n <= K; ++n) {
            row.cov[m][n] = V[m][n][a];
            // A probability with zero variance gives 0 / 0 here, so its correlations are NaN, even
            // on the diagonal.
            row.cor[m][n] = V[m][n][a] / std::sqrt(V[m][m][a]) / std::sqrt(V[n][n][a]);
          }
        }
        c.rows.push_back(std::move(row));
      }
    }

    // Ellipse loop: every pair of moves (staying excluded), B = (k2, l2)
    // on the horizontal axis, A = (k1, l1) on the vertical one, j > i.
    for (int k1 = 1; k1 <= nlstate; ++k1)
      for (int l1 = 1; l1 <= ns; ++l1) {
        if (l1 == k1) continue;
        const int i = (k1 - 1) * ns + l1;
        for (int k2 = 1; k2 <= nlstate; ++k2)
          for (int l2 = 1; l2 <= ns; ++l2) {
            if (l2 == k2) continue;
            const int j = (k2 - 1) * ns + l2;
            // Keeps each unordered pair once and drops a move paired with itself. With nlstate = 2
            // and ns = 3 the moves are m = 2, 3, 4 and 6, giving 6 pairs.
            if (j <= i) continue;
            OneStepPair pair;
            pair.k1 = k1;
            pair.l1 = l1;
            pair.k2 = k2;
            pair.l2 = l2;
            if (ages_ok) {
              for (double age = bage; age <= fage; age++) {
                const int a = static_cast<int>(age);
                if (a % 5 != 0) continue;
                // B's values (index j) go first, matching the parameter order of ellipse_of;
                // swapping them would exchange the axes.
                pair.ellipses.push_back({a, ellipse_of(P[j][a], P[i][a], V[j][j][a], V[i][i][a],
                                                       V[j][i][a], dims.stepm)});
              }
            }
            c.pairs.push_back(std::move(pair));
          }
      }
    t.combinations.push_back(std::move(c));
  }
  return t;
}

}  // namespace movra
