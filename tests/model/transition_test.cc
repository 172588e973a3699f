/*
 * Checks the one-step matrix of pmij and the multi-step product of hpxij on two live states and
 * one death, against values from closed formulas. The parameters are (intercept, age slope) pairs
 * for 1->2, 1->3, 2->1 and 2->3, passed from &p[1]. The pmij tests must set modelcov themselves,
 * the constant in slot 1 and the age in slot 2, before the call; the hpxij tests pass a start age
 * and a number of steps, and read the step as the last index.
 */
#include "model/transition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Probabilities from a few exponentials, and rows that sum to 1.
constexpr Tolerance kExact{.abs = 1e-12};
constexpr Tolerance kRowSum{.abs = 1e-14};
// A few units in the last place for values just below 1, whose spacing is about 1.1e-16.
constexpr Tolerance kTight{.abs = 1e-15};

TEST(Pmij, AllZeroParametersGiveEqualRowsAndIdentityDeathRows) {
  ModelDims dims;  // 2 live states, 1 death, no covariates
  Workspace w = make_workspace(dims);
  nr::Vector p = nr::vector(1, dims.npar());
  p.fill(0.0);
  w.modelcov[1] = 1;
  w.modelcov[2] = 70;
  pmij(w.pmmij, w.modelcov, dims, &p[1]);
  // Each predictor is 0 at any age, so a live row is 1 / (1 + 1 + 1) in each column.
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_CLOSE(w.pmmij[i][j], 1.0 / 3.0, kTight);
  EXPECT_EQ(w.pmmij[3][1], 0.0);
  EXPECT_EQ(w.pmmij[3][2], 0.0);
  EXPECT_EQ(w.pmmij[3][3], 1.0);
}

TEST(Pmij, IsTheMultinomialLogitWithStayingAsReference) {
  ModelDims dims;
  Workspace w = make_workspace(dims);
  nr::Vector p = nr::vector(1, 8);
  const double vals[8] = {-2, 0.01, -5, 0.05, 0.3, -0.02, -4, 0.06};
  for (int k = 1; k <= 8; ++k) p[k] = vals[k - 1];
  const double age = 72.5;
  w.modelcov[1] = 1;
  w.modelcov[2] = age;
  pmij(w.pmmij, w.modelcov, dims, &p[1]);
  // Staying has predictor 0 and supplies the 1 in each denominator. In row 1, e12 is about 0.279
  // and e13 about 0.253, so staying has probability 1 / 1.532, about 0.653.
  const double e12 = std::exp(-2 + 0.01 * age), e13 = std::exp(-5 + 0.05 * age);
  const double e21 = std::exp(0.3 - 0.02 * age), e23 = std::exp(-4 + 0.06 * age);
  EXPECT_CLOSE(w.pmmij[1][1], 1 / (1 + e12 + e13), kTight);
  EXPECT_CLOSE(w.pmmij[1][2], e12 / (1 + e12 + e13), kTight);
  EXPECT_CLOSE(w.pmmij[1][3], e13 / (1 + e12 + e13), kTight);
  EXPECT_CLOSE(w.pmmij[2][1], e21 / (1 + e21 + e23), kTight);
  EXPECT_CLOSE(w.pmmij[2][2], 1 / (1 + e21 + e23), kTight);
  EXPECT_CLOSE(w.pmmij[2][3], e23 / (1 + e21 + e23), kTight);
}

TEST(Pmij, AnOverflowingPredictorGivesTheLimitingProbabilitiesNotNaN) {
  ModelDims dims;
  Workspace w = make_workspace(dims);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  // The slopes stay 0, so the age of 70 plays no part in the predictors.
  p[1] = 800;  // eta_12 = 800: exp overflows
  p[5] = 710;  // eta_21 = 710 and eta_23 = 710 + log 3
  // exp overflows a double just above 709.78, so both terms of row 2 would be infinite and their
  // plain ratio NaN. Their true ratio is 1 to 3, hence 0.25 and 0.75.
  p[7] = 710 + std::log(3.0);
  w.modelcov[1] = 1;
  w.modelcov[2] = 70;
  pmij(w.pmmij, w.modelcov, dims, &p[1]);
  EXPECT_EQ(w.pmmij[1][2], 1.0);
  // Exact zeros are expected because exp(-800) lies below the smallest subnormal double.
  EXPECT_EQ(w.pmmij[1][1], 0.0);
  EXPECT_EQ(w.pmmij[1][3], 0.0);
  // log 3 is rounded to the precision of 710 + log 3.
  EXPECT_CLOSE(w.pmmij[2][1], 0.25, kExact);
  EXPECT_CLOSE(w.pmmij[2][3], 0.75, kExact);
  // Staying is about exp(-710) / 4, near 1e-309: a subnormal or 0 both pass.
  EXPECT_LT(w.pmmij[2][2], 1e-300);
}

TEST(Hpxij, ZeroPeriodsGiveTheIdentityAndDeathRowsStayAbsorbing) {
  ModelDims dims;
  dims.stepm = 12;
  Workspace w = make_workspace(dims);
  CovTables cov;
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  // Makes death less likely than the other two outcomes, so the live rows are not uniform.
  p[3] = -1;
  nr::Arr3 t0 = nr::ma3x(1, 3, 1, 3, 0, 0);
  hpxij(t0, 0, 60, 1, &p[1], dims, cov, 1, w);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(t0[i][j][0], i == j ? 1.0 : 0.0);
  nr::Arr3 t = nr::ma3x(1, 3, 1, 3, 0, 4);
  hpxij(t, 4, 60, 1, &p[1], dims, cov, 1, w);
  for (int h = 0; h <= 4; ++h) {
    EXPECT_EQ(t[3][3][h], 1.0);
    // Each step multiplies in another matrix, so rounding may move the sum slightly off 1.
    for (int i = 1; i <= 2; ++i) EXPECT_CLOSE(t[i][1][h] + t[i][2][h] + t[i][3][h], 1.0, kRowSum);
  }
}

TEST(Hpxij, StepAgesComeFromTheirPositionFromTheStartAge) {
  // With an age-only death hazard the two-step product must use ages 60 and
  // 61 (stepm = 12, K = 1).
  ModelDims dims;
  dims.stepm = 12;
  Workspace w = make_workspace(dims);
  CovTables cov;
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  // exp(-50) is about 2e-22, so paths through state 2 vanish within kExact and only staying twice
  // in state 1 counts.
  p[1] = -50;  // no 1->2
  p[5] = -50;  // no 2->1
  p[3] = -9;   // 1->3: intercept
  p[4] = 0.1;  //       age
  nr::Arr3 t = nr::ma3x(1, 3, 1, 3, 0, 2);
  hpxij(t, 2, 60, 1, &p[1], dims, cov, 1, w);
  auto q = [](double age) {
    const double e = std::exp(-9 + 0.1 * age);
    return 1 / (1 + std::exp(-50.0 + 0 * age) + e);
  };
  // q(60) is about 0.9526 and q(61) about 0.9478, product 0.9029. Using age 60 twice would give
  // 0.9074, far outside the tolerance.
  EXPECT_CLOSE(t[1][1][2], q(60) * q(61), kExact);
}

}  // namespace
}  // namespace movra
