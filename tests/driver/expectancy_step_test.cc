#include "driver/expectancy_step.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#include "../support/old_age_model.h"

namespace movra {
namespace {

using testsupport::contents;
using testsupport::lines_of;
using testsupport::make_old_age_model;
using testsupport::OldAgeModel;
using testsupport::read_file;
using testsupport::ScratchDir;
using testsupport::temp_file;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A run after estimation: the old-age model as estimates, ages 80..83 in the
// tables, and a survey of 40 people interviewed in 2000 and 2002 at ages
// 80..82 (nobody observed at 83), with covariates V1 and V2 alternating.
RunState make_run(int ncov) {
  OldAgeModel m = make_old_age_model(12, ncov);
  RunState run;
  Settings& s = run.settings;
  s.nlstate = 2;
  s.ndeath = 1;
  s.stepm = 12;
  s.estepm = 12;
  s.bage = 80;
  s.fage = 83;
  s.firstpass = 1;
  s.lastpass = 2;
  s.prevdatebeg = 1999;
  s.prevdateend = 2003;
  run.cov = std::move(m.cov);
  run.params.npar = m.dims.npar();
  run.params.p = std::move(m.p);
  run.params.delta = std::move(m.delta);
  run.params.covmat = std::move(m.V);
  run.names.optionfilefiname = "x";
  run.names.fileres = "rx.txt";
  run.streams.out.log = temp_file(kLogMissingToken);
  run.streams.ficgp = temp_file();
  run.streams.fichtm = temp_file();
  Survey& sv = run.survey;
  const int n = 40;
  sv.imx = n;
  sv.weight = nr::vector(1, n);
  sv.covar = nr::matrix(0, 2, 1, n);
  sv.s = nr::imatrix(1, 3, 1, n);
  sv.mint = nr::matrix(1, 2, 1, n);
  sv.anint = nr::matrix(1, 2, 1, n);
  sv.agev = nr::matrix(1, 2, 1, n);
  for (int i = 1; i <= n; ++i) {
    sv.weight[i] = 1;
    sv.covar[1][i] = i % 2;
    sv.covar[2][i] = (i / 2) % 2;
    for (int w = 1; w <= 2; ++w) {
      sv.mint[w][i] = 6;
      sv.anint[w][i] = 1998 + 2 * w;
      sv.agev[w][i] = 80 + (i % 3) + 0.2;
      sv.s[w][i] = (i % 4 == 0) ? 2 : 1;
    }
    sv.s[3][i] = 0;
  }
  sv.agemin_obs = 80.2;
  sv.agemax_obs = 82.2;
  return run;
}

struct StepResult {
  Status st;
  std::string out, t, e, v;
};

StepResult run_step(RunState& run) {
  StepResult r;
  ::testing::internal::CaptureStdout();
  r.st = expectancy_step(run);
  r.out = ::testing::internal::GetCapturedStdout();
  r.t = read_file("trx.txt");
  r.e = read_file("erx.txt");
  r.v = read_file("vrx.txt");
  return r;
}

TEST(ExpectancyStep, WithoutCovariatesWritesOneBlockOfEachFile) {
  ScratchDir dir;
  RunState run = make_run(0);
  const StepResult r = run_step(run);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(r.out.find("Computing Total LEs with variances: file 'trx.txt' \n"
                       "Computing Health Expectancies: result on file 'erx.txt' \n"
                       "Computing Variance-covariance of DFLEs: file 'vrx.txt' \n"),
            0u);
  EXPECT_EQ(r.e.rfind("\n#****** ******\n# Health expectancies\n", 0), 0u);
  EXPECT_EQ(r.v.rfind("\n#****** ******\n# Variance and covariance", 0), 0u);
  const auto t = lines_of(r.t);
  ASSERT_EQ(t.size(), 7u);
  EXPECT_EQ(t[1], "#****** ******");
  EXPECT_EQ(t[2], "#Total LEs with variances: e.. (std) e.1 (std) e.2 (std) ");
  EXPECT_EQ(t[3].substr(0, 5), "   80");
  EXPECT_EQ(t[6].substr(0, 5), "   83");
  EXPECT_EQ(t[6].find("NaNq"), std::string::npos);  // stable weights exist at every age
  EXPECT_EQ(count(r.v, "# Variance and covariance"), 1);
  EXPECT_EQ(read_file("prmorprev1-stablbased-rx.txt").substr(0, 15), "# probabilities");
  EXPECT_EQ(r.out.find("80|81|82|83|\n"), r.out.find("80|"));
}

TEST(ExpectancyStep, PopulationBasedWeightsAddASecondVarianceBlockAndMortalityFile) {
  ScratchDir dir;
  RunState run = make_run(0);
  run.settings.popbased = 1;
  const StepResult r = run_step(run);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(count(r.v, "#****** ******"), 1);
  EXPECT_EQ(count(r.v, "# Variance and covariance of health expectancies e.j \n"), 2);
  EXPECT_EQ(lines_of(r.v).size(), 2u + 2 * (3 + 4));
  EXPECT_NE(read_file("prmorprev1-stablbased-rx.txt"), "");
  EXPECT_NE(read_file("prmorprev1-populbased-nomobil-rx.txt"), "");
  const std::string gp = contents(run.streams.ficgp);
  EXPECT_EQ(count(gp, "\nset out \"x/varmuptjgr-stablbased-x1.png\";"), 1);
  EXPECT_EQ(count(gp, "\nset out \"x/varmuptjgr-populbased-nomobil-x1.png\";"), 1);
  EXPECT_EQ(count(contents(run.streams.fichtm), "<img src="), 2);
  // Weights are the observed prevalences: none at age 83.
  const auto t = lines_of(r.t);
  EXPECT_EQ(t[6].substr(0, 14), "   83    NaNq ");
  EXPECT_EQ(t[5].find("NaNq"), std::string::npos);
}

TEST(ExpectancyStep, TwoCovariatesGiveFourBlocksInTheSharedOrder) {
  ScratchDir dir;
  RunState run = make_run(2);
  const StepResult r = run_step(run);
  ASSERT_TRUE(r.st.is_ok());
  const char* heads[] = {"#****** V1=0 V2=0 ******", "#****** V1=1 V2=0 ******",
                         "#****** V1=0 V2=1 ******", "#****** V1=1 V2=1 ******"};
  for (const std::string& text : {r.t, r.e, r.v}) {
    size_t pos = 0;
    for (const char* h : heads) {
      pos = text.find(std::string("\n") + h + "\n", pos);
      EXPECT_NE(pos, std::string::npos) << h;
    }
  }
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(read_file(spf("prmorprev%d-stablbased-rx.txt", k)).find(spf("# Age cov=%d ", k)),
              read_file(spf("prmorprev%d-stablbased-rx.txt", k)).find("# Age"));
}

TEST(ExpectancyStep, AnInvalidMovingAverageIsReportedAtEachSmoothing) {
  ScratchDir dir;
  RunState run = make_run(0);
  run.settings.mobilav = 2;
  run.settings.popbased = 1;
  const StepResult r = run_step(run);
  ASSERT_TRUE(r.st.is_ok());
  // The step's own smoothing and one per variance computation.
  EXPECT_EQ(count(r.out, " Error in movingaverage mobilav=2\n"), 3);
  EXPECT_NE(read_file("prmorprev1-populbased-mobilav-rx.txt"), "");
  // Without a usable moving average the population weights are missing.
  EXPECT_NE(lines_of(r.t)[3].find("NaNq"), std::string::npos);
}

TEST(ExpectancyStep, FilesThatCannotBeCreatedEndTheRunAsEachOneRequires) {
  struct OpenCase {
    const char* blocked;  // a directory of that name makes the file impossible
    const char* message;
    Status::Kind kind;
  };
  const OpenCase kCases[] = {
      {"trx.txt", "Problem with total LE resultfile: trx.txt\n", Status::Kind::kExitPrompt},
      {"erx.txt", "Problem with Health Exp. resultfile: erx.txt\n", Status::Kind::kExit},
      {"vrx.txt", "Problem with variance resultfile: vrx.txt\n", Status::Kind::kExit},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.blocked);
    ScratchDir dir;
    ASSERT_EQ(mkdir(c.blocked, 0755), 0);
    RunState run = make_run(0);
    const StepResult r = run_step(run);
    EXPECT_EQ(r.st.kind, c.kind);
    if (c.kind == Status::Kind::kExit) {
      EXPECT_EQ(r.st.code, kFailureExitStatus);
    }
    EXPECT_NE(r.out.find(c.message), std::string::npos);
    EXPECT_EQ(r.out.find("|"), std::string::npos);  // nothing computed
  }
}

}  // namespace
}  // namespace movra
