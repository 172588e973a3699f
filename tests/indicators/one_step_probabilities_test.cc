/*
 * Checks one-step transition probabilities, their delta-method covariances and the confidence
 * ellipses built from them, for a model with two live states and one death state. The first test
 * compares onestep_delta_method with an independently written logit, through an analytic and a
 * finite-difference Jacobian. Later tests take that function as the reference for the age rows of
 * varprob, then use those rows as the reference for its ellipses. The last two cover unusable age
 * ranges and a zero covariance. Probabilities and covariances share one flat index, m = (origin -
 * 1) * 3 + destination, running from 1 to 6.
 */
#include "indicators/one_step_probabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "fixtures.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// The probabilities as computed elsewhere; a correlation of 1 and a unit
// vector.
constexpr Tolerance kRoundoff{.abs = 1e-15};
constexpr Tolerance kUnit{.abs = 1e-12};

using testing_fixtures::dense_covariance_model;
using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::zero_covariance_parameters;

// The multinomial logit written out independently: probabilities of the
// three destinations from live state i at `age`, staying as reference.
void logit_row(const double* p, int i, double age, double out[4]) {
  // Blocks: 12, 13 (origin 1); 21, 23 (origin 2); two coefficients each.
  const double* b = p + (i - 1) * 4;
  // Staying has a linear predictor of 0, which supplies the 1 in the denominator below. With all
  // coefficients 0, e1 = e2 = 1 and each of the three probabilities is 1/3.
  const double e1 = std::exp(b[0] + b[1] * age), e2 = std::exp(b[2] + b[3] * age);
  const double stay = 1 / (1 + e1 + e2);
  if (i == 1) {
    out[1] = stay, out[2] = e1 * stay, out[3] = e2 * stay;
  } else {
    out[1] = e1 * stay, out[2] = stay, out[3] = e2 * stay;
  }
}

TEST(OneStepDeltaMethod, CovarianceMatchesTheAnalyticJacobianAndAFiniteDifferenceReference) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  const Parameters pr = dense_covariance_model(1e-5);
  OneStepWork ow = make_onestep_work(dims);
  const double age = 67.5;
  onestep_delta_method(dims, cov, pr, 1, age, w, ow);

  // Analytic Jacobian of P(i->j) in parameter t of block (i, d):
  // dP_ij/d beta_{i,d,c} = P_ij (1[j = d] - P_id) x_c, x = (1, age).
  double P[3][4];
  logit_row(&pr.p[1], 1, age, P[1]);
  logit_row(&pr.p[1], 2, age, P[2]);
  const int dest[2][2] = {{2, 3}, {1, 3}};
  double J[7][9] = {};  // J[m][t], m = 1..6, t = 1..8
  for (int i = 1; i <= 2; ++i)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        // Flat one-based parameter number: for i = 2, r = 0, c = 1 (the age slope of 2->1) it is 4
        // + 0 + 1 + 1 = 6.
        const int t = (i - 1) * 4 + r * 2 + c + 1;
        const int d = dest[i - 1][r];
        const double xc = c == 0 ? 1.0 : age;
        // Only the three rows m of the same origin are filled. The coefficients of one origin do
        // not affect the other's probabilities, so the remaining entries must keep their initial
        // 0.
        for (int j = 1; j <= 3; ++j) J[(i - 1) * 3 + j][t] = P[i][j] * ((j == d) - P[i][d]) * xc;
      }
  // A finite-difference Jacobian with another step, from the logit above.
  double Jfd[7][9] = {};
  for (int t = 1; t <= 8; ++t) {
    double x[9];
    // The point is copied afresh for each t, so that only one parameter is displaced at a time.
    for (int k = 1; k <= 8; ++k) x[k] = pr.p[k];
    // The step grows with the parameter, so a large coefficient is not moved by an amount lost in
    // round-off, while the added 1 keeps the step nonzero for a coefficient of 0.
    const double h = 1e-6 * (1 + std::fabs(x[t]));
    double up[3][4], dn[3][4];
    x[t] = pr.p[t] + h;
    logit_row(&x[1], 1, age, up[1]);
    logit_row(&x[1], 2, age, up[2]);
    x[t] = pr.p[t] - h;
    logit_row(&x[1], 1, age, dn[1]);
    logit_row(&x[1], 2, age, dn[2]);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) Jfd[(i - 1) * 3 + j][t] = (up[i][j] - dn[i][j]) / (2 * h);
  }
  for (int m = 1; m <= 6; ++m) {
    // Turns m back into origin and destination: m = 5 gives 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, the
    // probability of staying in state 2.
    EXPECT_CLOSE(ow.prob[m], P[(m - 1) / 3 + 1][(m - 1) % 3 + 1], kRoundoff);
    for (int n = 1; n <= 6; ++n) {
      double ref = 0, reffd = 0;
      for (int a = 1; a <= 8; ++a)
        for (int b = 1; b <= 8; ++b) {
          ref += J[m][a] * pr.covmat[a][b] * J[n][b];
          reffd += Jfd[m][a] * pr.covmat[a][b] * Jfd[n][b];
        }
      SCOPED_TRACE(std::to_string(m) + "," + std::to_string(n));
      // The product of the two standard deviations bounds the size of a covariance, so the
      // tolerances are relative to it. The tiny addend keeps them above 0 if a variance vanishes.
      const double scale = std::sqrt(std::fabs(ow.W[m][m] * ow.W[n][n])) + 1e-300;
      EXPECT_NEAR(ow.W[m][n], ref, 1e-6 * scale);
      EXPECT_NEAR(ow.W[m][n], reffd, 1e-5 * scale);
      EXPECT_DOUBLE_EQ(ow.W[m][n], ow.W[n][m]);
    }
  }
  // Each row of probabilities sums to 1, so the variance of a row's sum is 0.
  double rowsum_var = 0;
  for (int m = 1; m <= 3; ++m)
    for (int n = 1; n <= 3; ++n) rowsum_var += ow.W[m][n];
  // The terms cancel rather than being 0 one by one, so the remainder is judged against the
  // variance of a single probability.
  EXPECT_NEAR(rowsum_var, 0.0, 1e-9 * ow.W[1][1]);
}

// Pairs of moves in the order of the table: A = (k1 -> l1), B = (k2 -> l2).
struct PairCase {
  int k1, l1, k2, l2;
};
// Four moves leave a live state, and taking them two at a time gives six pairs. The order matters,
// because the ellipse test matches them by position.
constexpr PairCase kSixPairs[] = {{1, 2, 1, 3}, {1, 2, 2, 1}, {1, 2, 2, 3},
                                  {1, 3, 2, 1}, {1, 3, 2, 3}, {2, 1, 2, 3}};

TEST(Varprob, RowsHoldTheDeltaMethodOfEachAgeAndTheirCorrelations) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const CovTables cov = no_covariates();
  const Parameters pr = dense_covariance_model(1e-4);
  Workspace w = make_workspace(dims);
  const OneStepProbabilities t = varprob(pr, dims, cov, 54.5, 60.5, w);
  ASSERT_EQ(t.combinations.size(), 1u);
  const std::vector<OneStepAgeRow>& rows = t.combinations[0].rows;
  ASSERT_EQ(rows.size(), 7u);
  // The reference has its own workspace, so it cannot lean on values that varprob left behind in
  // w.
  Workspace w2 = make_workspace(dims);
  OneStepWork ow = make_onestep_work(dims);
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    const OneStepAgeRow& row = rows[r];
    EXPECT_EQ(row.age, 54 + r);  // the integer part of 54.5 + r
    // The probabilities belong to the fractional age: the row labelled 54 is computed at 54.5.
    // Calling with the integer age would break the exact comparisons below.
    onestep_delta_method(dims, cov, pr, 1, 54.5 + r, w2, ow);
    for (int m = 1; m <= 6; ++m) {
      EXPECT_EQ(row.prob[m], ow.prob[m]);
      EXPECT_CLOSE(row.cor[m][m], 1.0, kUnit);
      for (int n = 1; n <= 6; ++n) {
        EXPECT_EQ(row.cov[m][n], ow.W[m][n]);
        EXPECT_DOUBLE_EQ(row.cor[m][n], ow.W[m][n] / std::sqrt(ow.W[m][m] * ow.W[n][n]));
      }
    }
  }
}

TEST(Varprob, EllipsesOfEveryPairAtTheAgesThatAreMultiplesOfFive) {
  const ModelDims dims = dims_of(2, 1, 2, 6);
  const CovTables cov = no_covariates();
  const Parameters pr = dense_covariance_model(1e-4);
  Workspace w = make_workspace(dims);
  const OneStepProbabilities t = varprob(pr, dims, cov, 54.5, 60.5, w);
  const OneStepCombination& c = t.combinations[0];
  ASSERT_EQ(c.pairs.size(), 6u);
  for (int q = 0; q < 6; ++q) {
    const PairCase& want = kSixPairs[q];
    const OneStepPair& pair = c.pairs[q];
    SCOPED_TRACE(q);
    EXPECT_EQ(pair.k1, want.k1);
    EXPECT_EQ(pair.l1, want.l1);
    EXPECT_EQ(pair.k2, want.k2);
    EXPECT_EQ(pair.l2, want.l2);
    ASSERT_EQ(pair.ellipses.size(), 2u);
    // Flat indices of the moves A and B: for the pair 1->3, 2->1 they are i = 3 and j = 4.
    const int i = (want.k1 - 1) * 3 + want.l1, j = (want.k2 - 1) * 3 + want.l2;
    for (const EllipseAtAge& at : pair.ellipses) {
      SCOPED_TRACE(at.age);
      // Rows start at age 54, so the ellipse at 55 reads row 1 and the one at 60 reads row 6.
      const OneStepAgeRow& row = c.rows[at.age - 54];
      ASSERT_EQ(row.age, at.age);
      const Ellipse& e = at.e;
      // stepm = 6: a probability doubles, a covariance quadruples in year^-1.
      const double vB = 4 * row.cov[j][j], vA = 4 * row.cov[i][i], cAB = 4 * row.cov[j][i];
      EXPECT_DOUBLE_EQ(e.mB, 2 * row.prob[j]);
      EXPECT_DOUBLE_EQ(e.mA, 2 * row.prob[i]);
      EXPECT_DOUBLE_EQ(e.vB, vB);
      EXPECT_DOUBLE_EQ(e.vA, vA);
      EXPECT_DOUBLE_EQ(e.cAB, cAB);
      EXPECT_DOUBLE_EQ(e.cor, cAB / std::sqrt(vB * vA));
      // The eigenvalues of [[vB, cAB], [cAB, vA]] and the unit eigenvector
      // (e11, e21) of the larger one.
      const double scale = vB + vA;
      // The sum and product of the eigenvalues must equal the trace and determinant of the 2x2
      // matrix. The product's tolerance uses scale squared because it is a product of two
      // variances.
      EXPECT_NEAR(e.lambda1 + e.lambda2, vB + vA, 1e-12 * scale);
      EXPECT_NEAR(e.lambda1 * e.lambda2, vB * vA - cAB * cAB, 1e-10 * scale * scale);
      EXPECT_GE(e.lambda1, e.lambda2);
      EXPECT_CLOSE(e.e11 * e.e11 + e.e21 * e.e21, 1.0, kUnit);
      // B is the first coordinate and A the second, so these two lines are the rows of M e =
      // lambda1 e.
      EXPECT_NEAR(vB * e.e11 + cAB * e.e21, e.lambda1 * e.e11, 1e-9 * scale);
      EXPECT_NEAR(cAB * e.e11 + vA * e.e21, e.lambda1 * e.e21, 1e-9 * scale);
      EXPECT_EQ(e.e12, -e.e21);
      EXPECT_DOUBLE_EQ(e.tang, e.e21 / e.e11);
      EXPECT_TRUE(e.finite());
    }
    EXPECT_EQ(pair.ellipses[0].age, 55);
    EXPECT_EQ(pair.ellipses[1].age, 60);
  }
}

TEST(Varprob, AnEmptyAgeRangeGivesNoRowsAndPairsWithoutEllipses) {
  struct Case {
    const char* label;
    double bage, fage;
  };
  const Case kCases[] = {
      {"bage > fage", 60, 50}, {"unset", 1e20, -1e20}, {"huge", 50, 1e20}, {"nan", NAN, 60}};
  const ModelDims dims = dims_of(2, 1, 2, 12);
  const Parameters pr = dense_covariance_model(1e-4);
  Workspace w = make_workspace(dims);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const OneStepProbabilities t = varprob(pr, dims, no_covariates(), c.bage, c.fage, w);
    // The combination and its six pairs remain even without ages; only the rows and ellipses are
    // empty.
    ASSERT_EQ(t.combinations.size(), 1u);
    EXPECT_TRUE(t.combinations[0].rows.empty());
    ASSERT_EQ(t.combinations[0].pairs.size(), 6u);
    for (const OneStepPair& pair : t.combinations[0].pairs) EXPECT_TRUE(pair.ellipses.empty());
  }
}

TEST(Varprob, AZeroCovarianceGivesZeroDeviationsAndNonFiniteEllipsesInEveryCombination) {
  const ModelDims dims = dims_of(2, 1, 3, 6);
  const Parameters pr = zero_covariance_parameters(dims);
  Workspace w = make_workspace(dims);
  // Equal bounds still give one row, and 60 is a multiple of five, so each pair also gets one
  // ellipse.
  const OneStepProbabilities t = varprob(pr, dims, one_binary_covariate(), 60, 60, w);
  ASSERT_EQ(t.combinations.size(), 2u);
  for (const OneStepCombination& c : t.combinations) {
    ASSERT_EQ(c.rows.size(), 1u);
    EXPECT_EQ(c.rows[0].cov[1][1], 0.0);
    // With both variances 0 the correlation is 0 / 0, which gives NaN rather than 0.
    EXPECT_TRUE(std::isnan(c.rows[0].cor[2][1]));
    ASSERT_EQ(c.pairs.size(), 6u);
    for (const OneStepPair& pair : c.pairs) {
      ASSERT_EQ(pair.ellipses.size(), 1u);
      EXPECT_FALSE(pair.ellipses[0].e.finite());
    }
  }
  // The V1 coefficient (-1) acts in combination 2 only.
  EXPECT_NE(t.combinations[0].rows[0].prob[2], t.combinations[1].rows[0].prob[2]);
}

}  // namespace
}  // namespace movra
