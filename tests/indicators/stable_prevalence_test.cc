#include "indicators/stable_prevalence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "fixtures.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// The stable prevalence, whose passes stop when the rows agree.
constexpr Tolerance kConverged{.abs = 1e-9};

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;

constexpr double kTight = 1e-12;

// Parameters of the 2-live, 1-death model without covariates, in the order
// a12 b12 a13 b13 a21 b21 a23 b23.
nr::Vector params(const double (&v)[8]) {
  nr::Vector p = nr::vector(1, 8);
  for (int k = 1; k <= 8; ++k) p[k] = v[k - 1];
  return p;
}

TEST(Prevalim, ConvergesInOnePassWhenTheRowsAgreeAtOnce) {
  // All parameters 0: each live row of P is (1/3, 1/3, 1/3); divided by the
  // survival 2/3 both rows are (1/2, 1/2).
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  nr::Vector p = params({0, 0, 0, 0, 0, 0, 0, 0});
  nr::Matrix pl = alloc_pl(2);
  EXPECT_EQ(prevalim(pl, dims, cov, &p[1], 70, kPrevalimTol, 1, w), 1);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(pl[i][j], 0.5, kTight);
}

TEST(Prevalim, ConstantModelGivesEqualRowsAtTheQuasiStationaryDistribution) {
  // Constant model (no age effect): the normalised rows of Q^n tend to the
  // left eigenvector of the live block Q for its largest eigenvalue.
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  nr::Vector p = params({-1.5, 0, -3, 0, -0.5, 0, -2, 0});
  nr::Matrix pl = alloc_pl(2);
  const int passes = prevalim(pl, dims, cov, &p[1], 80, kPrevalimTol, 1, w);
  EXPECT_GT(passes, 1);
  EXPECT_LT(passes, 50);
  const double e12 = std::exp(-1.5), e13 = std::exp(-3), e21 = std::exp(-0.5), e23 = std::exp(-2);
  const double a = 1 / (1 + e12 + e13), b = e12 * a;
  const double d = 1 / (1 + e21 + e23), c = e21 * d;
  const double tr = a + d, det = a * d - b * c;
  const double lambda = 0.5 * (tr + std::sqrt(tr * tr - 4 * det));
  const double v2_over_v1 = (lambda - a) / c;
  const double v1 = 1 / (1 + v2_over_v1);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_CLOSE(pl[i][1], v1, kConverged);
    EXPECT_CLOSE(pl[i][2], 1 - v1, kConverged);
  }
  EXPECT_NEAR(pl[1][1], pl[2][1], kPrevalimTol);
}

TEST(Prevalim, WithoutConvergenceUsesFiftyYearlyStepsBackFromTheAge) {
  // Almost no moves between live states: the rows never agree, so with
  // stepm = 12 the passes are age-1, ..., age-50. The last product must be
  // P(age-50)...P(age-1), which hpxij builds forward from age - 50.
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  nr::Vector p = params({-30, 0, -9, 0.08, -30, 0, -8, 0.07});
  nr::Matrix pl = alloc_pl(2);
  const double age = 75;
  EXPECT_EQ(prevalim(pl, dims, cov, &p[1], age, kPrevalimTol, 1, w), 50);

  Workspace w2 = make_workspace(dims);
  nr::Arr3 t = nr::ma3x(1, 3, 1, 3, 0, 50);
  hpxij(t, 50, age - 50, 1, &p[1], dims, cov, 1, w2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      EXPECT_NEAR(pl[i][j], t[i][j][50] / (1 - t[i][3][50]), kTight);
    }
}

TEST(Prevalim, UsesTheCovariateCodesOfTheCombination) {
  // Model V1: the V1 coefficient of 1->2 only acts in combination 2 (V1=1).
  const ModelDims dims = dims_of(2, 1, 3, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = one_binary_covariate();
  nr::Vector p = nr::vector(1, 12);
  p.fill(0.0);
  p[3] = 1.0;  // 1->2, V1
  nr::Matrix pl = alloc_pl(2);
  EXPECT_EQ(prevalim(pl, dims, cov, &p[1], 70, kPrevalimTol, 1, w), 1);
  EXPECT_NEAR(pl[1][1], 0.5, kTight);
  prevalim(pl, dims, cov, &p[1], 70, kPrevalimTol, 2, w);
  EXPECT_LT(pl[1][1], 0.45);
}

TEST(HstepSteps, GivesTheYearlyGroupingOfModelSteps) {
  struct Case {
    int stepm, r;
  };
  const Case kCases[] = {{1, 12}, {3, 4}, {5, 2}, {6, 2}, {12, 1}, {24, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stepm);
    EXPECT_EQ(hstep_steps(c.stepm), c.r);
  }
  EXPECT_EQ(hstep_count(80, 12, 1), 50);
  EXPECT_EQ(hstep_count(80, 5, 2), 60);  // 120 five-month steps, 2 per h
  EXPECT_EQ(hstep_count(140, 12, 1), 0);
}

TEST(StablePrevalence, OneBlockPerCombinationWithTheDiagonalOfPrevalimAtEachAge) {
  // Model V1 with uneven moves, so that every age and combination differs.
  const ModelDims dims = dims_of(2, 1, 3, 12);
  const CovTables cov = one_binary_covariate();
  nr::Vector p = nr::vector(1, 12);
  const double v[12] = {-1.5, 0.01, 0.8, -3, 0.02, 0, -0.5, -0.01, 0.3, -2, 0.015, 0};
  for (int k = 1; k <= 12; ++k) p[k] = v[k - 1];
  Workspace w = make_workspace(dims);
  const StablePrevalenceTable t = stable_prevalence(dims, cov, &p[1], 70, 72.5, w);
  EXPECT_EQ(t.nlstate, 2);
  ASSERT_EQ(t.blocks.size(), 2u);
  Workspace w2 = make_workspace(dims);
  nr::Matrix pl = alloc_pl(2);
  for (int k = 1; k <= 2; ++k) {
    ASSERT_EQ(t.blocks[k - 1].size(), 3u);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(std::to_string(k) + ", age " + std::to_string(70 + r));
      const StablePrevalenceRow& row = t.blocks[k - 1][r];
      EXPECT_EQ(row.age, 70 + r);
      EXPECT_EQ(row.passes, prevalim(pl, dims, cov, &p[1], 70 + r, kPrevalimTol, k, w2));
      EXPECT_GT(row.passes, 1);
      EXPECT_EQ(row.pl[1], pl[1][1]);
      EXPECT_EQ(row.pl[2], pl[2][2]);
    }
  }
  EXPECT_NE(t.blocks[0][0].pl[1], t.blocks[1][0].pl[1]);
}

TEST(HstepProbabilities, StartingAgesFromFageDownWithTheirHSteps) {
  // All parameters 0, stepm = 5: r = 2, so an h step is two 5-month steps
  // of P (live rows 1/3 each): from a live state, 2/9 in each live state
  // and 5/9 dead after one h step. From x there are
  // floor((130 - x)*12/5 + 0.5) div 2 h steps: 1 at 129, 2 at 128, 3 at 127.
  const ModelDims dims = dims_of(2, 1, 2, 5);
  Workspace w = make_workspace(dims);
  nr::Vector p = params({0, 0, 0, 0, 0, 0, 0, 0});
  const HstepTable t = hstep_probabilities(dims, no_covariates(), &p[1], 126.5, 129, w);
  EXPECT_EQ(t.nlstate, 2);
  EXPECT_EQ(t.ns, 3);
  ASSERT_EQ(t.combinations.size(), 1u);
  const std::vector<HstepBlock>& blocks = t.combinations[0];
  ASSERT_EQ(blocks.size(), 3u);
  for (int b = 0; b < 3; ++b) {
    SCOPED_TRACE(b);
    const HstepBlock& blk = blocks[b];
    EXPECT_EQ(blk.x, 129 - b);
    ASSERT_EQ(blk.nh, b + 1);
    ASSERT_EQ(blk.age.size(), static_cast<std::size_t>(blk.nh + 1));
    for (int h = 0; h <= blk.nh; ++h) EXPECT_DOUBLE_EQ(blk.age[h], blk.x + h * 10.0 / 12);
    for (int i = 1; i <= 2; ++i)
      for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(blk.p[i][j][0], i == j ? 1.0 : 0.0);
        EXPECT_NEAR(blk.p[i][j][1], j == 3 ? 5.0 / 9 : 2.0 / 9, kTight);
      }
  }
  // Two h steps: (2/9 + 2/9) * 2/9 = 8/81 in each live state.
  EXPECT_NEAR(blocks[1].p[1][2][2], 8.0 / 81, kTight);
}

}  // namespace
}  // namespace movra
