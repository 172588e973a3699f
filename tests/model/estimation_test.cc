#include "model/estimation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/mem_file.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "model/hessian.h"
#include "numeric/streams.h"
#include "survey_fixture.h"

namespace movra {
namespace {

using fixture::make_model;
using fixture::make_survey;

std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

using testsupport::MemFile;

// Runs each test in a fresh temporary directory (the result files of the
// estimation are written in the working directory).
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/movra-est-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    names_.optionfilefiname = "run1";
    names_.fileres = "rrun1.txt";
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  char old_[4096];
  FileNames names_;
};

ModelDims two_live_states(int stepm) {
  ModelDims d;
  d.stepm = stepm;
  return d;
}

TEST(ParameterReport, BlocksHaveTheParameterFileLayout) {
  const ModelDims dims = two_live_states(12);
  nr::Vector p = nr::vector(1, 8);
  nr::Vector delta = nr::vector(1, 8);
  nr::Matrix cov = nr::matrix(1, 8, 1, 8);
  for (int k = 1; k <= 8; ++k) {
    p[k] = k % 2 ? -k : 0.01 * k;
    delta[k] = k % 2 ? 1e-3 : 1e-5;
    for (int j = 1; j <= 8; ++j) cov[k][j] = 0.001 * k * j;
  }
  cov[8][8] = NAN;  // a missing variance prints as the missing token
  Settings s;
  s.title = "t1";
  s.datafile = "data.txt";
  s.lastobs = 500;
  s.firstpass = 1;
  s.lastpass = 3;
  s.ftol = 1e-8;
  s.stepm = 12;
  s.maxwav = 3;
  s.mle = 1;
  s.weightopt = 1;
  s.model = ".";
  MemFile res, log(kLogMissingToken);
  ::testing::internal::CaptureStdout();
  write_run_line(res.file(), s);
  write_parameters(res.file(), log.file(), p, dims);
  write_scales(res.file(), log.file(), delta, dims);
  write_covariance(res.file(), log.file(), cov, 8, false);
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string params =
      "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n"
      "12 -1.000000 0.020000 \n"
      "13 -3.000000 0.040000 \n"
      "21 -5.000000 0.060000 \n"
      "23 -7.000000 0.080000 \n";
  const std::string scales =
      "# Scales (for hessian or gradient estimation)\n"
      "12 1.00000e-03 1.00000e-05\n"
      "13 1.00000e-03 1.00000e-05\n"
      "21 1.00000e-03 1.00000e-05\n"
      "23 1.00000e-03 1.00000e-05\n";
  std::string covariance =
      "# Covariance matrix \n# 121 Var(a12)\n# 122 Cov(b12,a12) Var(b12)\n#   ...\n"
      "# 232 Cov(b23,a12)  Cov(b23,b12) ... Var (b23)\n";
  for (int i = 1; i <= 8; ++i) {
    covariance += spf("%3d", i);
    for (int j = 1; j <= i; ++j)
      covariance += i == 8 && j == 8 ? " NaNq" : spf(" %.5e", 0.001 * i * j);
    covariance += "\n";
  }
  EXPECT_EQ(res.text(),
            "title=t1 datafile=data.txt lastobs=500 firstpass=1 lastpass=3\n"
            "ftol=1.000000e-08 stepm=12 ncovcol=0 nlstate=2 ndeath=1 maxwav=3 mle= 0 weight=1\n"
            "model=.\n" +
                params + scales + covariance);
  std::string logcov = covariance;
  logcov.replace(logcov.find("NaNq"), 4, "NaNQ");
  EXPECT_EQ(log.text(), params + scales + logcov);
  // Without mle = 1 the console gets no covariance matrix.
  EXPECT_EQ(console, params + scales);
  EXPECT_NE(covariance.find("  8 8.00000e-03"), std::string::npos);
}

TEST_F(InTempDir, StartValuesGiveTwoEqualLikelihoodsAndTheContributionsFile) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  Survey d = make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}, {{{60, 2}, {61, 3}}, {1}, {0}}}, 1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  MemFile log, htm;
  double fretone = 0;
  ::testing::internal::CaptureStdout();
  const Status st = likelihood_at_start(lik, p, 8, w, names_, log.file(), htm.file(), &fretone);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(st.is_ok());
  EXPECT_EQ(lik.globpr, 1);
  const std::string line = spf("Likeli=%12.6f ipmx=2 sw=    2.000000", 4 * std::log(3.0)) +
                           " 1  0.00000 2  0.00000 3  0.00000 4  0.00000 5  0.00000 6  0.00000"
                           " 7  0.00000 8  0.00000\n";
  EXPECT_EQ(console, "First " + line + "Second " + line);
  EXPECT_EQ(htm.text(),
            "\n<br>File of contributions to the likelihood: <a "
            "href=\"run1/ilkrrun1.txt\">run1/ilkrrun1.txt</a><br>\n");
  const std::string ilk = slurp("ilkrrun1.txt");
  EXPECT_EQ(std::count(ilk.begin(), ilk.end(), '\n'), 4);
  EXPECT_EQ(
      ilk.rfind("      102      2 2 3 1 1   1   0.333333", std::string::npos) != std::string::npos,
      true);
}

TEST_F(InTempDir, AContributionsFileThatCannotBeOpenedIsReportedAndSkipped) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  Survey d = make_survey({{{{70, 1}, {71, 2}}, {1}, {0}}}, 1);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  std::filesystem::create_directory("ilkrrun1.txt");  // in the way of the file
  MemFile log, htm;
  double fretone = 0;
  ::testing::internal::CaptureStdout();
  const Status st = likelihood_at_start(lik, p, 8, w, names_, log.file(), htm.file(), &fretone);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(st.is_ok());
  EXPECT_NE(console.find("Problem with resultfile: ilkrrun1.txt\n"), std::string::npos);
  EXPECT_NE(console.find("Second Likeli="), std::string::npos);
  EXPECT_EQ(log.text(), "Problem with resultfile: ilkrrun1.txt\n");
  EXPECT_EQ(htm.text(), "");  // no link to a file that was not written
}

TEST_F(InTempDir, ANonFiniteLikelihoodAtTheStartNamesTheFirstContribution) {
  const ModelDims dims = two_live_states(12);
  CovTables cov = make_model(0, 0);
  Survey d = make_survey(
      {{{{70, 1}, {71, 1}}, {1}, {0}}, {{{60, 2}, {61, 2}, {62, 1}}, {1, 1}, {0, 0}}}, 1);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  p[5] = -800;  // 2 -> 1 has probability 0
  struct Case {
    int mle;
    bool stops;
  };
  for (const Case c : {Case{1, true}, Case{-2, true}, Case{0, false}}) {
    SCOPED_TRACE(c.mle);
    Likelihood lik = make_likelihood(d, cov, dims, c.mle);
    Workspace w = make_workspace(dims);
    MemFile log, htm;
    double fretone = 0;
    ::testing::internal::CaptureStdout();
    const Status st = likelihood_at_start(lik, p, 8, w, names_, log.file(), htm.file(), &fretone);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(st.is_ok(), !c.stops);
    const std::string text = log.text();
    EXPECT_NE(text.find("the likelihood is not finite at the starting values"), std::string::npos);
    EXPECT_NE(text.find("individual 102 at line 2, interval 2 from wave 2 to wave 3, status 2 "
                        "to 1 over 1 step(s) of 12 month(s): P=0"),
              std::string::npos)
        << text;
    EXPECT_EQ(console.find("Second Likeli") != std::string::npos, !c.stops);
  }
}

// A bowl with its minimum 1 at p[k] = k, or, right of p[1] = 2.5, minus
// infinity (a likelihood whose logarithm ran away).
double bowl(const double* p1, bool runaway) {
  if (runaway && p1[0] > 2.5) return -INFINITY;
  double v = 1;
  for (int k = 0; k < 8; ++k) v += (p1[k] - (k + 1)) * (p1[k] - (k + 1));
  return v;
}

TEST_F(InTempDir, MaximisationReportsItsEndAndGoesOnWithoutAnIterationsFile) {
  const ModelDims dims = two_live_states(12);
  std::filesystem::create_directory("powrrun1.txt");  // in the way of the file
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  MemFile res, log(kLogMissingToken);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, false); };
  ::testing::internal::CaptureStdout();
  const Status st = mlikeli(res.file(), p, 8, dims, 1e-10, f, names_, log.file(), start, curr);
  const std::string console = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(st.is_ok());
  for (int k = 1; k <= 8; ++k) EXPECT_NEAR(p[k], k, 1e-4);
  EXPECT_EQ(console.rfind("Powell\nProblem with resultfile: powrrun1.txt\n", 0), 0u);
  const std::string text = res.text();
  EXPECT_EQ(text.rfind("#Number of iterations = ", 0), 0u);
  EXPECT_NE(text.find(", -2 Log likelihood = 1.000000000"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), " \n");
  EXPECT_EQ(log.text().rfind("Powell\nProblem with resultfile: powrrun1.txt\n", 0), 0u);
}

TEST_F(InTempDir, MaximisationEndingOnANonFiniteValueIsNotReported) {
  const ModelDims dims = two_live_states(12);
  nr::Vector p = nr::vector(1, 8);
  p.fill(0.0);
  MemFile res, log(kLogMissingToken);
  TimeVal start = now(), curr = start;
  const Objective f = [](const double* p1) { return bowl(p1, true); };
  ::testing::internal::CaptureStdout();
  const Status st = mlikeli(res.file(), p, 8, dims, 1e-10, f, names_, log.file(), start, curr);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(res.text(), "");
  EXPECT_NE(console.find("the -2 log likelihood is not finite"), std::string::npos);
  EXPECT_EQ(console.find("#Number of iterations"), std::string::npos);
  EXPECT_NE(log.text().find("the -2 log likelihood is not finite"), std::string::npos);
}

// The truth of the recovery test: monthly transitions with an age effect.
const double kTruth[8] = {-6.0, 0.02, -10.5, 0.06, -3.0, -0.02, -9.0, 0.06};

TEST_F(InTempDir, EstimatesRecoverTheSimulatedTruthWithinThreeStandardErrors) {
  const ModelDims dims = two_live_states(1);
  CovTables cov = make_model(0, 0);
  nr::Vector truth = nr::vector(1, 8);
  for (int k = 1; k <= 8; ++k) truth[k] = kTruth[k - 1];
  fixture::SimSetup setup;
  setup.n = 5000;
  setup.nwaves = 2;
  setup.gap_months = 6;
  setup.stepm = 1;
  setup.seed = 20031;
  Survey d = fixture::simulate_survey(setup, &truth[1], dims, cov);
  Likelihood lik = make_likelihood(d, cov, dims, 1);
  Workspace w = make_workspace(dims);
  const Objective f = [&](const double* p1) { return func(lik, p1, w); };

  // Start far from the truth, as a user would: no age effect.
  nr::Vector p = nr::vector(1, 8);
  for (int k = 1; k <= 8; ++k) p[k] = k % 2 ? -5.0 : 0.0;
  Settings set;
  set.title = "recovery";
  set.datafile = "sim.txt";
  set.lastobs = setup.n;
  set.firstpass = 1;
  set.lastpass = 2;
  set.ftol = 1e-6;
  set.stepm = 1;
  set.maxwav = 2;
  set.mle = 1;
  set.model = ".";
  File res("rrun1.par", "w");
  MemFile log(kLogMissingToken);
  res.pf("#%s\n", kVersion);
  TimeVal start = now(), curr = start;
  ::testing::internal::CaptureStdout();
  const Status st = mlikeli(res, p, 8, dims, set.ftol, f, names_, log.file(), start, curr);
  write_run_line(res, set);
  write_parameters(res, log.file(), p, dims);
  nr::Matrix covmat = nr::matrix(1, 8, 1, 8);
  nr::Vector delta = nr::vector(1, 8);
  hesscov(covmat, p, 8, delta, set.ftol, f, &log.file());
  write_scales(res, log.file(), delta, dims);
  write_covariance(res, log.file(), covmat, 8, true);
  ASSERT_TRUE(res.close());
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(st.is_ok());
  for (int k = 1; k <= 8; ++k) {
    SCOPED_TRACE(k);
    ASSERT_GT(covmat[k][k], 0.0);
    const double se = std::sqrt(covmat[k][k]);
    EXPECT_LT(std::fabs(p[k] - truth[k]), 3 * se) << "estimate " << p[k] << " se " << se;
  }
  // The maximum is at least as likely as the truth.
  const double at_estimate = func(lik, &p[1], w);
  EXPECT_LE(at_estimate, func(lik, &truth[1], w));
  const std::string text = slurp("rrun1.par");
  EXPECT_EQ(text.find(spf("#%s\n#Number of iterations = ", kVersion)), 0u);
  EXPECT_NE(text.find(spf(", -2 Log likelihood = %.12f \n", at_estimate)), std::string::npos);
  const std::string pow = slurp("powrrun1.txt");
  EXPECT_EQ(pow.rfind("# Powell\n# iter -2*LL p12 p13 p21 p23\n1 ", 0), 0u);

  // Fed back as a parameter file (mle = 0), the result gives the same -2 log
  // likelihood, up to the six decimals of the printed parameters.
  FileNames again;
  ASSERT_EQ(split_names("rrun1.par", dir_, &again), SplitStatus::kOk);
  Sink sink;
  sink.log = File("rrun1.log", "w", kLogMissingToken);
  ParFile pf;
  File ficparo;
  Settings set2;
  CovTables cov2;
  Parameters par2;
  ::testing::internal::CaptureStdout();
  Status rd = open_parameter_file(again, pf, ficparo, sink);
  if (rd.is_ok()) rd = read_parameter_header(pf, ficparo, sink, set2);
  if (rd.is_ok()) count_model_terms(set2, cov2);
  if (rd.is_ok()) rd = read_parameter_blocks(set2, cov2.ncovmodel, pf, ficparo, sink, par2);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(rd.is_ok()) << slurp("rrun1.log");
  EXPECT_EQ(set2.mle, 0);
  ASSERT_EQ(par2.npar, 8);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_NEAR(par2.p[k], p[k], 5e-7);
    EXPECT_NEAR(par2.covmat[k][k], covmat[k][k], 1e-5 * covmat[k][k]);
  }
  Likelihood fed = make_likelihood(d, cov, dims, set2.mle);
  const double refed = funcone(fed, &par2.p[1], w);
  constexpr double kSixDecimals = 1e-8;  // relative effect of "%f" on -2 log likelihood
  EXPECT_NEAR(refed, at_estimate, kSixDecimals * at_estimate);
}

}  // namespace
}  // namespace movra
