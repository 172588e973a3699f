#include "indicators/expectancies.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "../support/old_age_model.h"
#include "base/textio.h"
#include "fixtures.h"
#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Sums of a few rounded terms computed in another order.
constexpr Tolerance kRoundoff{.abs = 1e-15};
constexpr Tolerance kWeightedSum{.abs = 1e-14};
constexpr Tolerance kExact{.abs = 1e-12};

using testing_fixtures::parameters_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;

// Agreement of the factorised and the literal variance sums.
constexpr double kSumAgreement = 1e-12;
// Central differences against analytic derivatives: O(delta^2).
constexpr double kFiniteDifference = 1e-6;

// The old-age model as a fitted model: its parameters copied once.
struct Fitted {
  explicit Fitted(const OldAgeModel& m)
      : params(parameters_of(m.p, m.delta, m.V)), model{m.dims, m.cov, params} {}
  // Must stay declared before model: members are initialised in declaration order, and model is
  // built from params.
  Parameters params;
  FittedModel model;
};

// Largest |a - b| over the entries, relative to the Cauchy-Schwarz scale
// sqrt(a[m][m] a[m'][m']) of each entry (the size of a covariance entry).
double max_relative_difference(const nr::Matrix& a, const nr::Matrix& b, int M) {
  double worst = 0.0;
  for (int m = 1; m <= M; ++m)
    for (int mm = 1; mm <= M; ++mm) {
      // The scale comes from a, so a is the reference and needs a non-zero diagonal. With a[1][1]
      // = 4 and a[2][2] = 9, a difference of 0.6 in entry (1, 2) counts as 0.6 / 6 = 0.1.
      const double scale = std::sqrt(std::fabs(a[m][m] * a[mm][mm]));
      worst = std::max(worst, std::fabs(a[m][mm] - b[m][mm]) / scale);
    }
  return worst;
}

TEST(DeltaDoubleSum, FactorisedFormEqualsTheLiteralDoubleLoop) {
  struct SumCase {
    int nh, npar, M;
  };
  const SumCase kCases[] = {{1, 8, 4}, {2, 8, 2}, {7, 12, 4}, {40, 8, 4}, {121, 16, 9}};
  std::mt19937 rng(20260101);
  std::normal_distribution<double> z(0.0, 1.0);
  double worst = 0.0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.nh);
    // The gradients shrink with h, down to a factor of about 0.0024 at h = 121, so the terms of
    // the sum differ widely in size.
    nr::Arr3 G = nr::ma3x(0, c.nh, 1, c.npar, 1, c.M);
    for (int h = 0; h <= c.nh; ++h)
      for (int t = 1; t <= c.npar; ++t)
        for (int m = 1; m <= c.M; ++m) G[h][t][m] = z(rng) * std::exp(-0.05 * h);
    // V = L L' + 0.1 I: positive definite.
    nr::Matrix L = nr::matrix(1, c.npar, 1, c.npar), V = nr::matrix(1, c.npar, 1, c.npar);
    for (int t = 1; t <= c.npar; ++t)
      for (int u = 1; u <= c.npar; ++u) L[t][u] = z(rng);
    for (int t = 1; t <= c.npar; ++t)
      for (int u = 1; u <= c.npar; ++u) {
        // The 0.1 on the diagonal keeps the eigenvalues of V at about 0.1 or more, even where the
        // random L is close to singular.
        double s = t == u ? 0.1 : 0.0;
        for (int v = 1; v <= c.npar; ++v) s += L[t][v] * L[u][v];
        V[t][u] = s;
      }
    DeltaSumWork w = make_delta_sum_work(c.npar, c.M);
    nr::Matrix fact = nr::matrix(1, c.M, 1, c.M), lit = nr::matrix(1, c.M, 1, c.M);
    delta_double_sum(G, 0, c.nh, V, c.npar, c.M, 0.5, fact, w, VarianceSum::kFactorised);
    delta_double_sum(G, 0, c.nh, V, c.npar, c.M, 0.5, lit, w, VarianceSum::kLiteral);
    const double d = max_relative_difference(lit, fact, c.M);
    EXPECT_LT(d, kSumAgreement);
    worst = std::max(worst, d);
  }
  RecordProperty("max_relative_difference", spf("%.3g", worst));
  std::printf("factorised vs literal, random gradients: max relative difference %.3g\n", worst);
}

TEST(ExpectanciesAt, FactorisedAndLiteralVariancesAgreeOnTheModel) {
  struct ModelCase {
    int stepm, estepm;
    double age;
  };
  const ModelCase kCases[] = {{12, 12, 60}, {12, 24, 85}, {6, 6, 70}, {3, 12, 100}, {1, 1, 110}};
  double worst = 0.0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stepm * 1000 + c.age);
    OldAgeModel m = make_old_age_model(c.stepm);
    const Fitted f(m);
    // Separate work areas, since the second call would otherwise overwrite the results of the
    // first before they are compared.
    ExpectancyWork fact = make_expectancy_work(f.model, c.estepm, static_cast<int>(c.age));
    ExpectancyWork lit = make_expectancy_work(f.model, c.estepm, static_cast<int>(c.age));
    expectancies_at(f.model, c.estepm, c.age, 1, fact, m.work, VarianceSum::kFactorised);
    expectancies_at(f.model, c.estepm, c.age, 1, lit, m.work, VarianceSum::kLiteral);
    const double d = max_relative_difference(lit.var, fact.var, 4);
    EXPECT_LT(d, kSumAgreement);
    worst = std::max(worst, d);
    // Exact equality, because the choice of sum may affect the variances but not the expectancies.
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) EXPECT_EQ(fact.e[i][j], lit.e[i][j]);
  }
  RecordProperty("max_relative_difference", spf("%.3g", worst));
  std::printf("factorised vs literal, expectancy variances: max relative difference %.3g\n", worst);
}

// Derivative of the one-step probability P(i->j) at `age` with respect to
// every parameter, from the multinomial logit: dP_ij/d eta_il =
// P_ij (1[j=l] - P_il), d eta_il / d p = modelcov[c] (no covariates).
void logit_gradient(const OldAgeModel& m, double age, int i, int j, nr::Vector& g) {
  Workspace w = make_workspace(m.dims);
  w.modelcov[1] = 1;
  w.modelcov[2] = age;
  pmij(w.pmmij, w.modelcov, m.dims, &m.p[1]);
  // Parameters that belong to the other starting state do not enter P_ij, so their entries must
  // stay zero.
  g.fill(0.0);
  for (int l = 1; l <= 3; ++l) {
    // The diagonal has no logit of its own, which leaves 2 starting states * 2 targets * 2
    // coefficients = 8 parameters. For j = i the bracket below is then -P_il.
    if (l == i) continue;
    for (int c = 1; c <= 2; ++c)
      g[param_index(i, l, c, 3, 2)] =
          w.pmmij[i][j] * ((j == l ? 1.0 : 0.0) - w.pmmij[i][l]) * w.modelcov[c];
  }
}

TEST(HealthExpectancies, OneYearStepsAtAge129AverageTheIdentityAndTheOneYearProbabilities) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  std::vector<int> marks;
  const HealthExpectancies he =
      health_expectancies(f.model, 12, 129, 129, 1, m.work, VarianceSum::kFactorised,
                          [&marks](int a) { marks.push_back(a); });
  ASSERT_TRUE(he.computed);
  EXPECT_EQ(marks, std::vector<int>{129});

  Workspace w = make_workspace(m.dims);
  w.modelcov[1] = 1;
  w.modelcov[2] = 129;
  pmij(w.pmmij, w.modelcov, m.dims, &m.p[1]);
  nr::Vector g = nr::vector(1, 8);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      const double want = ((i == j ? 1.0 : 0.0) + w.pmmij[i][j]) / 2;
      EXPECT_CLOSE(he.e[i][j][129], want, kRoundoff);
      // Var = tau^2 (grad/2)' V (grad/2) with tau = 1.
      logit_gradient(m, 129, i, j, g);
      double var = 0;
      for (int t = 1; t <= 8; ++t)
        for (int u = 1; u <= 8; ++u) var += g[t] / 2 * m.V[t][u] * g[u] / 2;
      EXPECT_NEAR(he.var[i][j][129], var, kFiniteDifference * var);
    }
}

TEST(HealthExpectancies, EachAgeHoldsTheExpectanciesOfThatAgeAndTheDiagonalOfTheirCovariance) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  std::vector<int> marks;
  const HealthExpectancies he =
      health_expectancies(f.model, 12, 70, 72, 1, m.work, VarianceSum::kFactorised,
                          [&marks](int a) { marks.push_back(a); });
  EXPECT_EQ(marks, (std::vector<int>{70, 71, 72}));
  for (int a = 70; a <= 72; ++a) {
    SCOPED_TRACE(a);
    ExpectancyWork ew = make_expectancy_work(f.model, 12, a);
    expectancies_at(f.model, 12, a, 1, ew, m.work);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 2; ++j) {
        // The pair (2, 1) becomes 3; the per-age table keeps just this diagonal entry, the
        // variance of e_ij.
        const int mm = (i - 1) * 2 + j;
        EXPECT_EQ(he.e[i][j][a], ew.e[i][j]);
        EXPECT_EQ(he.var[i][j][a], ew.var[mm][mm]);
      }
  }
}

TEST(HealthExpectancies, AnExpectancyStepShorterThanTheModelStepComputesNothing) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  int calls = 0;
  const HealthExpectancies he = health_expectancies(
      f.model, 6, 70, 71, 1, m.work, VarianceSum::kFactorised, [&calls](int) { ++calls; });
  EXPECT_FALSE(he.computed);
  EXPECT_EQ(calls, 0);
  // The tables are allocated even when the step is refused, and read as NaN rather than as zero
  // years.
  EXPECT_TRUE(std::isnan(he.e[1][1][70]));
}

// e_ij(x) by its definition, from this test's own h-step tables.
double expectancy(const OldAgeModel& m, const nr::Vector& p, double x, int i, int j, int r) {
  Workspace w = make_workspace(m.dims);
  // Model steps left until age 130, rounded to a whole number, then divided by r as integers. From
  // age 75 with stepm 6 that is 110 model steps, and 55 steps of r = 2.
  const int nh = static_cast<int>(std::floor((130 - x) * 12 / m.dims.stepm + 0.5)) / r;
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, nh);
  hpxij(H, nh, x, r, &p[1], m.dims, m.cov, 1, w);
  const double tau = r * m.dims.stepm / 12.0;
  double e = 0;
  // Each interval counts the mean of its two ends, so h = 0 and h = nh get half weight. The loop
  // stops at nh - 1 because h + 1 is read.
  for (int h = 0; h < nh; ++h) e += (H[i][j][h] + H[i][j][h + 1]) / 2 * tau;
  return e;
}

TEST(Evsij, ExpectanciesAndVariancesFollowTheirDefinitionWithTwoModelStepsPerStep) {
  // stepm = 6, estepm = 12: r = 2, tau = 1 year.
  OldAgeModel m = make_old_age_model(6);
  const Fitted f(m);
  ExpectancyWork ew = make_expectancy_work(f.model, 12, 75);
  expectancies_at(f.model, 12, 75, 1, ew, m.work);
  nr::Vector pp = nr::vector(1, 8), gi = nr::vector(1, 8), gj = nr::vector(1, 8);
  for (int t = 1; t <= 8; ++t) pp[t] = m.p[t];
  // Gradients of every e_ij by central differences of the definition.
  double grad[5][9];
  for (int mm = 1; mm <= 4; ++mm) {
    const int i = (mm - 1) / 2 + 1, j = (mm - 1) % 2 + 1;
    EXPECT_CLOSE(ew.e[i][j], expectancy(m, m.p, 75, i, j, 2), kExact);
    for (int t = 1; t <= 8; ++t) {
      pp[t] = m.p[t] + m.delta[t];
      const double up = expectancy(m, pp, 75, i, j, 2);
      pp[t] = m.p[t] - m.delta[t];
      const double down = expectancy(m, pp, 75, i, j, 2);
      pp[t] = m.p[t];
      grad[mm][t] = (up - down) / (2 * m.delta[t]);
    }
  }
  for (int a = 1; a <= 4; ++a)
    for (int b = 1; b <= 4; ++b) {
      double v = 0;
      for (int t = 1; t <= 8; ++t)
        for (int u = 1; u <= 8; ++u) v += grad[a][t] * m.V[t][u] * grad[b][u];
      EXPECT_NEAR(ew.var[a][b], v, 1e-9 * std::sqrt(ew.var[a][a] * ew.var[b][b])) << a << b;
    }
  // The expectancies of a 75-year-old: plausible old-age values.
  EXPECT_GT(ew.e[1][1] + ew.e[1][2], 5.0);
  EXPECT_LT(ew.e[1][1] + ew.e[1][2], 20.0);
  EXPECT_GT(ew.e[1][1], ew.e[2][1]);
}

// Monte-Carlo checks with fixed seeds. The trapezoidal expectancy is the
// mean of a person-years count that credits half a step for being in j at
// each end of a step, so simulated lives estimate it without bias.
TEST(Evsij, ExpectanciesEqualTheMeanYearsOfSimulatedLives) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  ExpectancyWork ew = make_expectancy_work(f.model, 12, 70);
  expectancies_at(f.model, 12, 70, 1, ew, m.work);
  Workspace w = make_workspace(m.dims);
  std::mt19937_64 rng(424242);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int kLives = 20000;
  for (int i = 1; i <= 2; ++i) {
    double sum[3] = {0, 0, 0}, sum2[3] = {0, 0, 0};
    for (int n = 0; n < kLives; ++n) {
      int state = i;
      double years[3] = {0, 0, 0};
      // 60 yearly steps lead from age 70 to 130, the same end as the expectancy. Death, state 3,
      // ends the life early.
      for (int h = 0; h < 60 && state <= 2; ++h) {
        // Half a year for the state at the start of the step; the other half goes below to the
        // state at its end. Someone who dies within the step gets 0.5 for it in all.
        years[state] += 0.5;
        w.modelcov[1] = 1;
        w.modelcov[2] = 70 + h;
        pmij(w.pmmij, w.modelcov, m.dims, &m.p[1]);
        const double draw = u(rng);
        int next = 1;
        // Walks the cumulative row until it covers the draw: with 0.7, 0.2, 0.1 and a draw of
        // 0.85, acc goes 0.7, 0.9 and next is 2. The bound next < 3 stops the walk when rounding
        // leaves the total just under 1.
        for (double acc = w.pmmij[state][1]; draw > acc && next < 3;) acc += w.pmmij[state][++next];
        state = next;
        // The test on state also guards the array: years has no element 3.
        if (state <= 2) years[state] += 0.5;
      }
      for (int j = 1; j <= 2; ++j) {
        sum[j] += years[j];
        sum2[j] += years[j] * years[j];
      }
    }
    for (int j = 1; j <= 2; ++j) {
      const double mean = sum[j] / kLives;
      const double se = std::sqrt((sum2[j] / kLives - mean * mean) / kLives);
      EXPECT_NEAR(ew.e[i][j], mean, 3 * se) << i << j;
    }
  }
}

// Lower-triangular L with L L' = V.
nr::Matrix cholesky(const nr::Matrix& V, int n) {
  nr::Matrix L = nr::matrix(1, n, 1, n);
  L.fill(0.0);
  // Works column by column, since column j needs the finished columns before it. V must be
  // positive definite, or d is not positive and the root or the division fails; just its diagonal
  // and lower part are read. For V with rows (4, 2) and (2, 5): L11 = 2, L21 = 2 / 2 = 1, L22 =
  // sqrt(5 - 1) = 2.
  for (int j = 1; j <= n; ++j) {
    double d = V[j][j];
    for (int k = 1; k < j; ++k) d -= L[j][k] * L[j][k];
    L[j][j] = std::sqrt(d);
    for (int i = j + 1; i <= n; ++i) {
      double s = V[i][j];
      for (int k = 1; k < j; ++k) s -= L[i][k] * L[j][k];
      L[i][j] = s / L[j][j];
    }
  }
  return L;
}

TEST(Evsij, DeltaMethodVariancesMatchTheSpreadOfExpectanciesOverParameterDraws) {
  // Parameters drawn from N(p, V / 25): small enough for the linearisation.
  OldAgeModel m = make_old_age_model(12);
  for (int t = 1; t <= 8; ++t)
    for (int s = 1; s <= 8; ++s) m.V[t][s] /= 25;
  const Fitted f(m);
  ExpectancyWork ew = make_expectancy_work(f.model, 12, 80);
  expectancies_at(f.model, 12, 80, 1, ew, m.work);
  const HealthExpectancies he = health_expectancies(f.model, 12, 80, 80, 1, m.work);
  const nr::Matrix L = cholesky(m.V, 8);
  std::mt19937_64 rng(777);
  std::normal_distribution<double> z(0.0, 1.0);
  const int kDraws = 4000;
  nr::Vector draw = nr::vector(1, 8), zz = nr::vector(1, 8);
  // e_11, e_12, e_21, e_22, then the totals e_1. and e_2.
  double sum[7] = {0}, sum2[7] = {0};
  for (int n = 0; n < kDraws; ++n) {
    for (int t = 1; t <= 8; ++t) zz[t] = z(rng);
    for (int t = 1; t <= 8; ++t) {
      draw[t] = m.p[t];
      for (int s = 1; s <= t; ++s) draw[t] += L[t][s] * zz[s];
    }
    double e[5];
    for (int mm = 1; mm <= 4; ++mm) {
      e[mm] = expectancy(m, draw, 80, (mm - 1) / 2 + 1, (mm - 1) % 2 + 1, 1);
      sum[mm] += e[mm];
      sum2[mm] += e[mm] * e[mm];
    }
    for (int i = 1; i <= 2; ++i) {
      const double total = e[2 * i - 1] + e[2 * i];
      sum[4 + i] += total;
      sum2[4 + i] += total * total;
    }
  }
  // A sample variance of n normal draws has a relative error of sqrt(2/n).
  const double rel = 3 * std::sqrt(2.0 / kDraws) + 0.02;
  for (int mm = 1; mm <= 4; ++mm) {
    const double mean = sum[mm] / kDraws;
    const double var = (sum2[mm] - kDraws * mean * mean) / (kDraws - 1);
    EXPECT_NEAR(ew.var[mm][mm], var, rel * var) << mm;
  }
  // The totals from each state: their variance includes the covariance of
  // e_i1 and e_i2, which is negative (years in one state are years not
  // spent in the other): the sum of the two variances would be too large.
  for (int i = 1; i <= 2; ++i) {
    const double mean = sum[4 + i] / kDraws;
    const double var = (sum2[4 + i] - kDraws * mean * mean) / (kDraws - 1);
    EXPECT_NEAR(he.total_var[i][80], var, rel * var) << "total from " << i;
    EXPECT_EQ(he.total[i][80], he.e[i][1][80] + he.e[i][2][80]);
  }
}

// A table of expectancies at ages 80 and 81 set by hand.
HealthExpectancies hand_expectancies() {
  HealthExpectancies he;
  he.computed = true;
  he.nlstate = 2;
  he.b0 = 80;
  he.b1 = 81;
  he.e = nr::ma3x(1, 2, 1, 2, 80, 81);
  // Allocated but given no values here: the totals take their covariances from the separate table
  // VE.
  he.var = nr::ma3x(1, 2, 1, 2, 80, 81);
  for (int a = 80; a <= 81; ++a) {
    he.e[1][1][a] = 6 + (a - 80);
    he.e[1][2][a] = 2;
    he.e[2][1][a] = 1;
    he.e[2][2][a] = 4;
  }
  return he;
}

TEST(TotalExpectancies, WeightTheExpectanciesByInitialStateAndSumTheCovariances) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  const HealthExpectancies he = hand_expectancies();
  nr::Arr3 VE = nr::ma3x(1, 2, 1, 2, 80, 81);
  for (int a = 80; a <= 81; ++a) {
    VE[1][1][a] = 0.04;
    VE[1][2][a] = VE[2][1][a] = 0.01;
    VE[2][2][a] = 0.09;
  }
  nr::Arr3 probs = alloc_probs(2, 1);
  probs[80][1][1] = 0.75;
  probs[80][2][1] = 0.25;  // age 81: no observation
  const TotalExpectancies t = total_expectancies(he, VE, f.model, 80, 81, 1, probs, m.work);
  ASSERT_EQ(t.rows.size(), 2u);
  // e.1 = 0.75*6 + 0.25*1 = 4.75, e.2 = 0.75*2 + 0.25*4 = 2.5.
  EXPECT_DOUBLE_EQ(t.rows[0].e[1], 4.75);
  EXPECT_DOUBLE_EQ(t.rows[0].e[2], 2.5);
  EXPECT_DOUBLE_EQ(t.rows[0].total, 7.25);
  EXPECT_DOUBLE_EQ(t.rows[0].total_var, 0.15);
  EXPECT_DOUBLE_EQ(t.rows[0].var[2], 0.09);
  EXPECT_TRUE(std::isnan(t.rows[1].total));
  EXPECT_TRUE(std::isnan(t.rows[1].e[1]));
  EXPECT_DOUBLE_EQ(t.rows[1].total_var, 0.15);  // the variances do not read the weights

  // Stable-prevalence weights: the stable prevalence at the age.
  const TotalExpectancies ts = total_expectancies(he, VE, f.model, 80, 80, 0, probs, m.work);
  nr::Matrix PL = alloc_pl(2);
  prevalim(PL, m.dims, m.cov, &m.p[1], 80, kPrevalimTol, 1, m.work);
  const double w1 = PL[1][1], w2 = PL[2][2];
  ASSERT_EQ(ts.rows.size(), 1u);
  EXPECT_EQ(ts.rows[0].e[1], w1 * 6 + w2 * 1);
  EXPECT_EQ(ts.rows[0].e[2], w1 * 2 + w2 * 4);
  EXPECT_CLOSE(ts.rows[0].total, w1 * 8 + w2 * 5, kWeightedSum);
}

TEST(DeltaMethod, AParameterWithoutVarianceThatAFigureDoesNotDependOnLeavesItsSE) {
  // Model V1: the V1 effect of 2 -> 1 (parameter 9) has no variance, as
  // when the Hessian cannot determine it. The tables of V1 = 0 do not
  // depend on it and keep the SEs of the covariance with it held at 0;
  // those of V1 = 1 have none.
  OldAgeModel m = make_old_age_model(12, 1);
  const int npar = m.dims.npar(), kUnknown = 9;
  ASSERT_EQ(npar, 12);
  Parameters known = parameters_of(m.p, m.delta, m.V);
  Parameters unknown = parameters_of(m.p, m.delta, m.V);
  for (int t = 1; t <= npar; ++t) {
    known.covmat[t][kUnknown] = known.covmat[kUnknown][t] = 0.0;
    unknown.covmat[t][kUnknown] = unknown.covmat[kUnknown][t] = std::nan("");
  }
  const FittedModel fk{m.dims, m.cov, known}, fu{m.dims, m.cov, unknown};
  const nr::Arr3 no_weights = alloc_probs(2, 2);
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k == 1 ? "V1 = 0" : "V1 = 1");
    const HealthExpectancies hk = health_expectancies(fk, 12, 70, 70, k, m.work);
    const HealthExpectancies hu = health_expectancies(fu, 12, 70, 70, k, m.work);
    const ExpectancyVariances vk = expectancy_variances(fk, 12, 70, 70, k, 0, no_weights, m.work);
    const ExpectancyVariances vu = expectancy_variances(fu, 12, 70, 70, k, 0, no_weights, m.work);
    const std::vector<std::pair<double, double>> pairs = {
        {hk.var[1][2][70], hu.var[1][2][70]},
        {hk.total_var[2][70], hu.total_var[2][70]},
        {vk.rows[0].cov[1][1], vu.rows[0].cov[1][1]},
        {vk.rows[0].death_var[3], vu.rows[0].death_var[3]},
    };
    for (const auto& [with_zero, with_nan] : pairs) {
      ASSERT_GT(with_zero, 0);
      if (k == 1)
        EXPECT_EQ(with_nan, with_zero);
      else
        EXPECT_TRUE(std::isnan(with_nan)) << with_nan;
    }
  }
}

}  // namespace
}  // namespace movra
