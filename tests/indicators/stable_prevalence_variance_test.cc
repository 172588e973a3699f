#include "indicators/stable_prevalence_variance.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../support/expect_close.h"
#include "fixtures.h"
#include "indicators/stable_prevalence.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// A standard error by the delta method with numerical derivatives.
constexpr Tolerance kDeltaMethod{.abs = 1e-5};

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;

Parameters model_with_variance_of(int t, double var) {
  Parameters pr;
  pr.npar = 8;
  pr.p = nr::vector(1, 8);
  pr.delta = nr::vector(1, 8);
  pr.covmat = nr::matrix(1, 8, 1, 8);
  const double p[8] = {-2.5, 0.01, -7.0, 0.06, -0.8, 0.0, -6.0, 0.06};
  for (int k = 1; k <= 8; ++k) {
    pr.p[k] = p[k - 1];
    pr.delta[k] = 1e-4;
  }
  pr.covmat.fill(0.0);
  pr.covmat[t][t] = var;
  return pr;
}

TEST(StablePrevalenceVariance, RowsRepeatThePlValuesWithTheDeltaMethodVariance) {
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  // Only a12 is uncertain: the variance of pl_i is var * (d pl_i / d a12)^2.
  const double var = 0.04;
  const Parameters pr = model_with_variance_of(1, var);
  const StablePrevalenceTable plt = stable_prevalence(dims, cov, &pr.p[1], 70, 72, w);
  // The ages are floor(bage)..floor(fage).
  const StablePrevalenceVarianceTable t = stable_prevalence_variance(pr, dims, cov, 70.6, 72.2, w);
  EXPECT_EQ(t.nlstate, 2);
  ASSERT_EQ(t.blocks.size(), 1u);
  ASSERT_EQ(t.blocks[0].size(), 3u);
  nr::Matrix pl = alloc_pl(2);
  for (int age = 70; age <= 72; ++age) {
    SCOPED_TRACE(age);
    const StablePrevalenceVarianceRow& row = t.blocks[0][age - 70];
    EXPECT_EQ(row.age, age);
    EXPECT_EQ(row.pl[1], plt.blocks[0][age - 70].pl[1]);
    EXPECT_EQ(row.pl[2], plt.blocks[0][age - 70].pl[2]);
    // Reference derivative by a wider central difference of prevalim.
    Parameters pp = model_with_variance_of(1, var);
    const double h = 1e-3;
    pp.p[1] = pr.p[1] + h;
    prevalim(pl, dims, cov, &pp.p[1], age, kPrevalimTol, 1, w);
    const double up = pl[1][1];
    pp.p[1] = pr.p[1] - h;
    prevalim(pl, dims, cov, &pp.p[1], age, kPrevalimTol, 1, w);
    const double dn = pl[1][1];
    const double sd = std::sqrt(var) * std::fabs(up - dn) / (2 * h);
    EXPECT_CLOSE(std::sqrt(row.var[1]), sd, kDeltaMethod);
    EXPECT_CLOSE(std::sqrt(row.var[2]), sd, kDeltaMethod);  // two states: pl_2 = 1 - pl_1
    EXPECT_GT(std::sqrt(row.var[1]), 1e-3);
  }
}

TEST(StablePrevalenceVariance, AnUncertainCoefficientOfAnotherCombinationAddsNothing) {
  // Model V1: only the V1 coefficient of 1->2 is uncertain. It multiplies
  // V1 = 0 in combination 1, so there both sides of the central difference
  // are the same and the variance is exactly 0; in combination 2 it is not.
  const ModelDims dims = dims_of(2, 1, 3, 12);
  Workspace w = make_workspace(dims);
  Parameters pr;
  pr.npar = 12;
  pr.p = nr::vector(1, 12);
  pr.delta = nr::vector(1, 12);
  pr.covmat = nr::matrix(1, 12, 1, 12);
  const double v[12] = {-2.5, 0.01, 0.5, -7, 0.06, 0, -0.8, 0, 0, -6, 0.06, 0};
  for (int k = 1; k <= 12; ++k) {
    pr.p[k] = v[k - 1];
    pr.delta[k] = 1e-4;
  }
  pr.covmat.fill(0.0);
  pr.covmat[3][3] = 0.09;
  const StablePrevalenceVarianceTable t =
      stable_prevalence_variance(pr, dims, one_binary_covariate(), 75, 75, w);
  ASSERT_EQ(t.blocks.size(), 2u);
  ASSERT_EQ(t.blocks[0].size(), 1u);
  ASSERT_EQ(t.blocks[1].size(), 1u);
  EXPECT_EQ(t.blocks[0][0].var[1], 0.0);
  EXPECT_GT(t.blocks[1][0].var[1], 1e-6);
}

}  // namespace
}  // namespace movra

namespace movra {
namespace {

TEST(AgeTables, RangesNoLoopCanStepThroughGiveNoRows) {
  // An unset range (1e20..-1e20), a bound far beyond any age (x - 1 == x
  // there, so a plain loop would never end) and a bound that is not a number.
  struct Case {
    const char* label;
    double lo, hi;
  };
  const Case kCases[] = {{"unset", 1e20, -1e20}, {"huge", 50, 1e20}, {"nan", NAN, 60}};
  const ModelDims dims = testing_fixtures::dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = testing_fixtures::no_covariates();
  const Parameters pr = model_with_variance_of(1, 1);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const StablePrevalenceTable pl = stable_prevalence(dims, cov, &pr.p[1], c.lo, c.hi, w);
    ASSERT_EQ(pl.blocks.size(), 1u);
    EXPECT_TRUE(pl.blocks[0].empty());
    const HstepTable pij = hstep_probabilities(dims, cov, &pr.p[1], c.lo, c.hi, w);
    ASSERT_EQ(pij.combinations.size(), 1u);
    EXPECT_TRUE(pij.combinations[0].empty());
    const StablePrevalenceVarianceTable vpl =
        stable_prevalence_variance(pr, dims, cov, c.lo, c.hi, w);
    ASSERT_EQ(vpl.blocks.size(), 1u);
    EXPECT_TRUE(vpl.blocks[0].empty());
  }
}

}  // namespace
}  // namespace movra
