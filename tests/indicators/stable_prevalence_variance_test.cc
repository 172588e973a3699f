#include "indicators/stable_prevalence_variance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "fixtures.h"
#include "indicators/stable_prevalence.h"

namespace movra {
namespace {

using testing_fixtures::dims_of;
using testing_fixtures::no_covariates;
using testing_fixtures::slurp;
using testing_fixtures::TempDir;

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

TEST(StablePrevalenceVariance, RowsRepeatThePlValuesWithTheDeltaMethodDeviation) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const CovTables cov = no_covariates();
  // Only a12 is uncertain: the variance of pl_i is var * (d pl_i / d a12)^2.
  const double var = 0.04;
  const Parameters pr = model_with_variance_of(1, var);
  nr::Matrix pl = alloc_pl(2);
  File log;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(write_stable_prevalence("rx.txt", 70, 72, dims, cov, &pr.p[1], pl, w, log).is_ok());
  ASSERT_TRUE(write_stable_prevalence_variance("rx.txt", 70.6, 72.2, pr, dims, cov, pl, w).is_ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Computing stable prevalence: result on file 'plrx.txt' \n\n#************\n"
            "Computing Variance-covariance of stable prevalence: file 'vplrx.txt' \n");
  const std::string vpl = slurp("vplrx.txt");
  const std::string plf = slurp("plrx.txt");
  const std::string head =
      "\n#****** ******\n# Standard deviation of stable prevalences \n# Age 1-1 2-2\n";
  ASSERT_EQ(vpl.substr(0, head.size()), head);
  std::istringstream rows(vpl.substr(head.size()));
  std::istringstream plrows(plf.substr(plf.find("******\n", 30) + 7));
  for (int age = 70; age <= 72; ++age) {
    SCOPED_TRACE(age);
    std::string line, plline;
    ASSERT_TRUE(std::getline(rows, line));
    ASSERT_TRUE(std::getline(plrows, plline));
    int a = 0, b = 0;
    double v1, s1, v2, s2, q1, q2;
    ASSERT_EQ(std::sscanf(line.c_str(), "%d  %lf (%lf) %lf (%lf)", &a, &v1, &s1, &v2, &s2), 5)
        << line;
    ASSERT_EQ(std::sscanf(plline.c_str(), "%d  %lf %lf", &b, &q1, &q2), 3) << plline;
    EXPECT_EQ(a, age);
    EXPECT_EQ(b, age);
    EXPECT_EQ(v1, q1);
    EXPECT_EQ(v2, q2);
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
    EXPECT_NEAR(s1, sd, 1e-5);
    EXPECT_NEAR(s2, sd, 1e-5);  // two states: pl_2 = 1 - pl_1
    EXPECT_GT(s1, 1e-3);
  }
  std::string rest;
  EXPECT_FALSE(std::getline(rows, rest)) << rest;
}

TEST(StablePrevalenceVariance, AnUnwritableFileEndsTheProcessWithTheFailureStatus) {
  TempDir dir;
  const ModelDims dims = dims_of(2, 1, 2, 12);
  Workspace w = make_workspace(dims);
  const Parameters pr = model_with_variance_of(1, 1);
  nr::Matrix pl = alloc_pl(2);
  testing::internal::CaptureStdout();
  const Status st =
      write_stable_prevalence_variance("no/dir.txt", 70, 70, pr, dims, no_covariates(), pl, w);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Problem with variance of stable prevalence  resultfile: vplno/dir.txt\n");
  EXPECT_EQ(st.kind, Status::Kind::kExit);
  EXPECT_EQ(st.code, kFailureExitStatus);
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
  nr::Matrix pl = alloc_pl(2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    testing_fixtures::TempDir dir;
    File log;
    File pij;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(
        write_stable_prevalence("rx.txt", c.lo, c.hi, dims, cov, &pr.p[1], pl, w, log).is_ok());
    ASSERT_TRUE(
        write_hstep_probabilities("rx.txt", c.lo, c.hi, dims, cov, &pr.p[1], w, log, &pij).is_ok());
    pij.close();
    ASSERT_TRUE(
        write_stable_prevalence_variance("rx.txt", c.lo, c.hi, pr, dims, cov, pl, w).is_ok());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp("plrx.txt"), "#Stable prevalence \n#Age 1-1 2-2 \n\n#************\n");
    EXPECT_EQ(slurp("pijrx.txt"),
              "#****** h Pij x Probability to be in state j at age x+h being "
              "in i at x \n#****** ******\n");
    EXPECT_EQ(slurp("vplrx.txt"),
              "\n#****** ******\n# Standard deviation of stable prevalences \n"
              "# Age 1-1 2-2\n");
  }
}

}  // namespace
}  // namespace movra
