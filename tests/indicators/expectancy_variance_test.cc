/*
 * Checks the covariances of expectancies weighted by initial state, with stable or population
 * weights, and the death probabilities that go with them. Reference values come from
 * weighted_expectancy, which rebuilds each figure from transition tables, so central differences
 * of it give gradients that do not rely on the code under test. The table tests then compare each
 * row with a direct variance_at call at the same age, and cover ages without weights and a step
 * that is too short. The last test repeats the derived tables with several thread counts and
 * compares bits.
 */
#include "indicators/expectancy_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "../support/old_age_model.h"
#include "fixtures.h"
#include "indicators/expectancies.h"
#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A sum of a few rounded terms computed in another order.
constexpr Tolerance kRoundoff{.abs = 1e-15};

using testing_fixtures::parameters_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;

// The old-age model as a fitted model: its parameters copied once.
struct Fitted {
  explicit Fitted(const OldAgeModel& m)
      : params(parameters_of(m.p, m.delta, m.V)), model{m.dims, m.cov, params} {}
  // Must stay declared before model: members are initialised in declaration order, and the
  // initialiser of model reads params.
  Parameters params;
  FittedModel model;
};

// e.j(x) = tau * sum over h = 0..nh of sum_i w_i p_ij(h), stable weights
// recomputed for the parameters, from this test's own tables.
double weighted_expectancy(const OldAgeModel& m, const nr::Vector& p, double x, int j, int r) {
  Workspace w = make_workspace(m.dims);
  // Model steps left until age 130, rounded to the nearest whole number, then grouped by r with
  // any leftover steps dropped. At x = 78 with stepm = 12 and r = 2 this is 52 / 2 = 26.
  const int nh = static_cast<int>(std::floor((130 - x) * 12 / m.dims.stepm + 0.5)) / r;
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, nh);
  hpxij(H, nh, x, r, &p[1], m.dims, m.cov, 1, w);
  nr::Matrix PL = alloc_pl(2);
  // The weights are solved again for the p passed in, so a difference over a shifted parameter
  // includes the change of the weights as well as that of the probabilities.
  prevalim(PL, m.dims, m.cov, &p[1], x, kPrevalimTol, 1, w);
  double e = 0;
  // Both end points count in full, unlike a trapezoidal sum, which would halve them: nh = 26 gives
  // 27 full terms.
  for (int h = 0; h <= nh; ++h) e += (PL[1][1] * H[1][j][h] + PL[2][2] * H[2][j][h]);
  return e * r * m.dims.stepm / 12.0;
}

TEST(VarianceAt, IsTheDeltaMethodOfTheWeightedExpectanciesWithEveryStepAtFullWeight) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);  // estepm = 24: r = 2, tau = 2 years
  nr::Arr3 none;
  VarianceWork vw = make_variance_work(f.model, 24, 78);
  variance_at(f.model, 24, 78, 1, 0, none, vw, m.work);
  nr::Vector pp = nr::vector(1, 8);
  for (int t = 1; t <= 8; ++t) pp[t] = m.p[t];
  double grad[3][9];
  for (int j = 1; j <= 2; ++j)
    for (int t = 1; t <= 8; ++t) {
      // One parameter moves at a time; it is put back after the two evaluations, otherwise the
      // next derivative would be taken at a shifted point.
      pp[t] = m.p[t] + m.delta[t];
      const double up = weighted_expectancy(m, pp, 78, j, 2);
      pp[t] = m.p[t] - m.delta[t];
      const double down = weighted_expectancy(m, pp, 78, j, 2);
      pp[t] = m.p[t];
      grad[j][t] = (up - down) / (2 * m.delta[t]);
    }
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b) {
      double v = 0;
      for (int t = 1; t <= 8; ++t)
        for (int u = 1; u <= 8; ++u) v += grad[a][t] * m.V[t][u] * grad[b][u];
      // The tolerance scales with the two standard deviations, so an off-diagonal covariance close
      // to zero is not held to a bound relative to its own small size.
      EXPECT_NEAR(vw.var[a][b], v, 1e-8 * std::sqrt(vw.var[a][a] * vw.var[b][b])) << a << b;
    }
  // The weighted probability of dying over one expectancy step (24 months).
  nr::Matrix PL = alloc_pl(2);
  prevalim(PL, m.dims, m.cov, &m.p[1], 78, kPrevalimTol, 1, m.work);
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, 1);
  // One table step made of two 12-month model steps, so H[i][3][1] is the probability of being
  // dead 24 months after starting in state i.
  hpxij(H, 1, 78, 2, &m.p[1], m.dims, m.cov, 1, m.work);
  EXPECT_CLOSE(vw.d[3], PL[1][1] * H[1][3][1] + PL[2][2] * H[2][3][1], kRoundoff);
  EXPECT_GT(vw.VD[3][3], 0.0);
}

TEST(VarianceAt, FactorisedAndLiteralSumsAgree) {
  OldAgeModel m = make_old_age_model(3);
  const Fitted f(m);
  nr::Arr3 none;
  // Separate work areas keep the first result from being overwritten by the second call.
  VarianceWork fw = make_variance_work(f.model, 3, 95), lw = make_variance_work(f.model, 3, 95);
  variance_at(f.model, 3, 95, 1, 0, none, fw, m.work, VarianceSum::kFactorised);
  variance_at(f.model, 3, 95, 1, 0, none, lw, m.work, VarianceSum::kLiteral);
  for (int a = 1; a <= 2; ++a)
    for (int b = 1; b <= 2; ++b)
      EXPECT_NEAR(fw.var[a][b], lw.var[a][b], 1e-12 * std::sqrt(lw.var[a][a] * lw.var[b][b]));
}

TEST(ExpectancyVariances, EachRowHoldsTheValuesOfItsAgeAndTheCovariancesFillVe) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 none;
  const ExpectancyVariances var = expectancy_variances(f.model, 12, 80, 81, 1, 0, none, m.work);
  ASSERT_TRUE(var.computed);
  ASSERT_EQ(var.rows.size(), 2u);
  EXPECT_EQ(var.ve.lo3(), 80);
  EXPECT_EQ(var.ve.hi3(), 81);
  // Made for the younger age, from which more yearly steps remain to 130 (50 against 49), then
  // reused for both ages. Each row is therefore compared before the next call replaces the
  // results.
  VarianceWork vw = make_variance_work(f.model, 12, 80);
  for (int a = 80; a <= 81; ++a) {
    SCOPED_TRACE(a);
    variance_at(f.model, 12, a, 1, 0, none, vw, m.work);
    const VarianceRow& row = var.rows[a - 80];
    EXPECT_EQ(row.age, a);
    for (int i = 1; i <= 2; ++i) {
      EXPECT_EQ(row.w[i], vw.w[i]);
      EXPECT_EQ(row.p_death[i][3], vw.H[i][3][1]);
      for (int j = 1; j <= 2; ++j) {
        EXPECT_EQ(row.cov[i][j], vw.var[i][j]);
        EXPECT_EQ(var.ve[i][j][a], vw.var[i][j]);
      }
    }
    EXPECT_EQ(row.death[3], vw.d[3]);
    EXPECT_EQ(row.death_var[3], vw.VD[3][3]);
  }
}

TEST(ExpectancyVariances, PopulationWeightsWithoutObservationsGiveMissingRows) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 probs = alloc_probs(2, 1);
  probs[80][1][1] = 0.7;
  probs[80][2][1] = 0.3;  // age 81 has no observation
  const ExpectancyVariances pop = expectancy_variances(f.model, 12, 80, 81, 1, 1, probs, m.work);
  ASSERT_EQ(pop.rows.size(), 2u);
  EXPECT_EQ(pop.rows[0].w[1], 0.7);
  EXPECT_FALSE(std::isnan(pop.rows[0].cov[1][1]));
  // An age without weights keeps its row, filled with NaN, so rows[a - 80] still finds the right
  // age.
  EXPECT_TRUE(std::isnan(pop.rows[1].cov[1][1]));
  EXPECT_TRUE(std::isnan(pop.rows[1].death[3]));
  EXPECT_TRUE(std::isnan(pop.ve[1][1][81]));
  // The population weights do not depend on the parameters: only the
  // probabilities contribute, so the variance differs from the stable one.
  nr::Arr3 none;
  const ExpectancyVariances stable = expectancy_variances(f.model, 12, 80, 80, 1, 0, none, m.work);
  EXPECT_NE(pop.rows[0].cov[1][1], stable.rows[0].cov[1][1]);
}

TEST(ExpectancyVariances, AnExpectancyStepShorterThanTheModelStepComputesNothing) {
  OldAgeModel m = make_old_age_model(12);
  const Fitted f(m);
  nr::Arr3 none;
  // A 6-month expectancy step cannot be built from whole 12-month model steps. The result has no
  // rows, yet ve still spans the ages and holds NaN, so a caller can index it.
  const ExpectancyVariances var = expectancy_variances(f.model, 6, 80, 82, 1, 0, none, m.work);
  EXPECT_FALSE(var.computed);
  EXPECT_TRUE(var.rows.empty());
  EXPECT_TRUE(std::isnan(var.ve[1][1][81]));
}

// The derived tables compute each age on its own part: the health
// expectancies, the variances of the weighted expectancies and of the
// stable prevalence are the same bits for any number of threads (ages
// 60..79 of two covariate combinations, more threads than ages included).
TEST(DerivedTables, EveryThreadCountGivesTheSameBits) {
  OldAgeModel m = make_old_age_model(12, 1);
  const Fitted f(m);
  // Compares representations, not values: two NaNs with equal bits match, while 0.0 and -0.0
  // differ. EXPECT_EQ would decide both cases the other way.
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  nr::Arr3 none;
  const FittedModel& one = f.model;
  for (const int threads : {2, 5, 32}) {
    SCOPED_TRACE(threads);
    const FittedModel many{m.dims, m.cov, f.params, threads};
    for (int k = 1; k <= 2; ++k) {
      const HealthExpectancies h1 = health_expectancies(one, 12, 60, 79, k, m.work);
      // The vector has no lock, so the callback must not run concurrently; the marks must also
      // arrive in age order, whichever thread finishes first.
      std::vector<int> marks;
      const HealthExpectancies hn =
          health_expectancies(many, 12, 60, 79, k, m.work, VarianceSum::kFactorised,
                              [&marks](int a) { marks.push_back(a); });
      // Fatal on a mismatch, because the loop below indexes marks by a - 60, from 0 to 19.
      ASSERT_EQ(marks.size(), 20u);
      for (int a = 60; a <= 79; ++a) {
        EXPECT_EQ(marks[static_cast<std::size_t>(a - 60)], a);
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 2; ++j) {
            EXPECT_TRUE(same(hn.e[i][j][a], h1.e[i][j][a])) << k << " " << a;
            EXPECT_TRUE(same(hn.var[i][j][a], h1.var[i][j][a])) << k << " " << a;
          }
      }
      const ExpectancyVariances v1 = expectancy_variances(one, 12, 60, 79, k, 0, none, m.work);
      const ExpectancyVariances vn = expectancy_variances(many, 12, 60, 79, k, 0, none, m.work);
      ASSERT_EQ(vn.rows.size(), v1.rows.size());
      for (std::size_t r = 0; r < v1.rows.size(); ++r) {
        EXPECT_EQ(vn.rows[r].age, v1.rows[r].age);
        EXPECT_TRUE(same(vn.rows[r].death[3], v1.rows[r].death[3]));
        EXPECT_TRUE(same(vn.rows[r].death_var[3], v1.rows[r].death_var[3]));
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 2; ++j)
            EXPECT_TRUE(same(vn.rows[r].cov[i][j], v1.rows[r].cov[i][j]));
      }
    }
    // Called outside the loop over k because one call covers both covariate combinations, returned
    // as blocks 0 and 1.
    const StablePrevalenceVarianceTable s1 =
        stable_prevalence_variance(f.params, m.dims, m.cov, 60, 79, m.work);
    const StablePrevalenceVarianceTable sn =
        stable_prevalence_variance(f.params, m.dims, m.cov, 60, 79, m.work, threads);
    ASSERT_EQ(sn.blocks.size(), 2u);
    for (std::size_t k = 0; k < s1.blocks.size(); ++k) {
      ASSERT_EQ(sn.blocks[k].size(), s1.blocks[k].size());
      for (std::size_t r = 0; r < s1.blocks[k].size(); ++r) {
        EXPECT_EQ(sn.blocks[k][r].age, s1.blocks[k][r].age);
        for (int i = 1; i <= 2; ++i) {
          EXPECT_TRUE(same(sn.blocks[k][r].var[i], s1.blocks[k][r].var[i]));
          EXPECT_TRUE(same(sn.blocks[k][r].pl[i], s1.blocks[k][r].pl[i]));
        }
      }
    }
  }
}

}  // namespace
}  // namespace movra
