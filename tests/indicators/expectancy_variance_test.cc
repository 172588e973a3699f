#include "indicators/expectancy_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/expect_close.h"
#include "../support/old_age_model.h"
#include "fixtures.h"
#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence.h"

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
  Parameters params;
  FittedModel model;
};

// e.j(x) = tau * sum over h = 0..nh of sum_i w_i p_ij(h), stable weights
// recomputed for the parameters, from this test's own tables.
double weighted_expectancy(const OldAgeModel& m, const nr::Vector& p, double x, int j, int r) {
  Workspace w = make_workspace(m.dims);
  const int nh = static_cast<int>(std::floor((130 - x) * 12 / m.dims.stepm + 0.5)) / r;
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, nh);
  hpxij(H, nh, x, r, &p[1], m.dims, m.cov, 1, w);
  nr::Matrix PL = alloc_pl(2);
  prevalim(PL, m.dims, m.cov, &p[1], x, kPrevalimTol, 1, w);
  double e = 0;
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
      EXPECT_NEAR(vw.var[a][b], v, 1e-8 * std::sqrt(vw.var[a][a] * vw.var[b][b])) << a << b;
    }
  // The weighted probability of dying over one expectancy step (24 months).
  nr::Matrix PL = alloc_pl(2);
  prevalim(PL, m.dims, m.cov, &m.p[1], 78, kPrevalimTol, 1, m.work);
  nr::Arr3 H = nr::ma3x(1, 3, 1, 3, 0, 1);
  hpxij(H, 1, 78, 2, &m.p[1], m.dims, m.cov, 1, m.work);
  EXPECT_CLOSE(vw.d[3], PL[1][1] * H[1][3][1] + PL[2][2] * H[2][3][1], kRoundoff);
  EXPECT_GT(vw.VD[3][3], 0.0);
}

TEST(VarianceAt, FactorisedAndLiteralSumsAgree) {
  OldAgeModel m = make_old_age_model(3);
  const Fitted f(m);
  nr::Arr3 none;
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
  const ExpectancyVariances var = expectancy_variances(f.model, 6, 80, 82, 1, 0, none, m.work);
  EXPECT_FALSE(var.computed);
  EXPECT_TRUE(var.rows.empty());
  EXPECT_TRUE(std::isnan(var.ve[1][1][81]));
}

}  // namespace
}  // namespace movra
