#include "indicators/stable_prevalence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.h"

namespace movra {
namespace {

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::slurp;
using testing_fixtures::TempDir;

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
    EXPECT_NEAR(pl[i][1], v1, 1e-9);
    EXPECT_NEAR(pl[i][2], 1 - v1, 1e-9);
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

TEST(StableFiles, PlRowsWithoutCovariatesAndPijRowsTenMonthsApart) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 5);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  nr::Vector p = params({0, 0, 0, 0, 0, 0, 0, 0});
  nr::Matrix pl = alloc_pl(2);
  File log = File::adopt(std::tmpfile(), kLogMissingToken);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_stable_prevalence("rx.txt", 70, 71, dims, cov, &p[1], pl, w, log).is_ok());
  File pij;
  ASSERT_TRUE(
      write_hstep_probabilities("rx.txt", 128.5, 129, dims, cov, &p[1], w, log, &pij).is_ok());
  pij.close();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Computing stable prevalence: result on file 'plrx.txt' \n\n#************\n"
            "Computing pij: result on file 'pijrx.txt' \n");
  EXPECT_EQ(slurp("plrx.txt"),
            "#Stable prevalence \n#Age 1-1 2-2 \n\n#************\n"
            "70  0.50000 0.50000\n71  0.50000 0.50000\n");
  // stepm = 5: r = 2, so h advances 10 months; from 129 there are
  // floor(12/5 + 0.5) div 2 = 1 h steps; the only age is 129 (129 - 1 < 128.5).
  EXPECT_EQ(slurp("pijrx.txt"),
            "#****** h Pij x Probability to be in state j at age x+h being in i at x "
            "\n#****** ******\n"
            "# Cov Agex agex+h hpijx with i,j= 1-1 1-2 1-3 2-1 2-2 2-3\n"
            "1 129 129 1.00000 0.00000 0.00000 0.00000 1.00000 0.00000\n"
            "1 129 130 0.22222 0.22222 0.55556 0.22222 0.22222 0.55556\n\n");
}

TEST(StableFiles, PlBlocksCarryTheCovariatePairsOnFileConsoleAndLog) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 3, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = one_binary_covariate();
  nr::Vector p = nr::vector(1, 12);
  p.fill(0.0);
  nr::Matrix pl = alloc_pl(2);
  File log("log.txt", "w", kLogMissingToken);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_stable_prevalence("rx.txt", 60, 60, dims, cov, &p[1], pl, w, log).is_ok());
  const std::string out = testing::internal::GetCapturedStdout();
  log.close();
  EXPECT_EQ(slurp("plrx.txt"),
            "#Stable prevalence \n#Age 1-1 2-2 \n"
            "\n#****** V1=0 ******\n60 1 0  0.50000 0.50000\n"
            "\n#****** V1=1 ******\n60 1 1  0.50000 0.50000\n");
  EXPECT_NE(out.find("\n#****** V1=1 ******\n"), std::string::npos);
  EXPECT_EQ(slurp("log.txt"),
            "Computing stable prevalence: result on file 'plrx.txt' \n"
            "\n#****** V1=0 ******\n\n#****** V1=1 ******\n");
}

TEST(StableFiles, AnUnwritableFileIsReportedAndEndsThroughThePrompt) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  nr::Vector p = params({0, 0, 0, 0, 0, 0, 0, 0});
  nr::Matrix pl = alloc_pl(2);
  File log;
  testing::internal::CaptureStdout();
  const Status st =
      write_stable_prevalence("no/such/dir.txt", 60, 60, dims, cov, &p[1], pl, w, log);
  File pij;
  const Status st2 =
      write_hstep_probabilities("no/such/dir.txt", 60, 60, dims, cov, &p[1], w, log, &pij);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(st2.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(out,
            "Problem with stable prevalence resultfile: plno/such/dir.txt\n"
            "Problem with Pij resultfile: pijno/such/dir.txt\n");
}

}  // namespace
}  // namespace movra
