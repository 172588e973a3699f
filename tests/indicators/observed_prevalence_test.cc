#include "indicators/observed_prevalence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures.h"

namespace movra {
namespace {

using testing_fixtures::make_survey;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::slurp;
using testing_fixtures::TempDir;

// Sets wave m of individual i: status, age, interview month and year.
void wave(Survey& s, int i, int m, int status, double age, double month = 6, double year = 2000) {
  s.s[m][i] = status;
  s.agev[m][i] = age;
  s.mint[m][i] = month;
  s.anint[m][i] = year;
}

TEST(Probs, EntriesStartAsNoDataAndOutOfRangeLookupsAreNoData) {
  nr::Arr3 probs = alloc_probs(3, 4, 20, 140);
  EXPECT_LE(probs.lo1(), 0);
  EXPECT_EQ(probs.hi1(), 140);
  EXPECT_EQ(probs.hi2(), 3);
  EXPECT_EQ(probs.hi3(), 4);
  EXPECT_TRUE(std::isnan(probs[70][2][3]));
  EXPECT_TRUE(std::isnan(probs_at(probs, 141, 1, 1)));
  EXPECT_TRUE(std::isnan(probs_at(probs, 70, 4, 1)));
  EXPECT_EQ(alloc_probs(2, 1).hi1(), kMaxAge);
}

TEST(Prevalence, CountsTheInterviewsOfTheWindowByAgeAndCombination) {
  // Four individuals, two waves; V1 = 0 for 1, 2 and V1 = 1 for 3, 4.
  Survey s = make_survey(4, 2);
  const CovTables cov = one_binary_covariate();
  s.covar[1][3] = s.covar[1][4] = 1;
  s.weight[2] = 3;
  wave(s, 1, 1, 1, 60.2, 1, 2000);
  wave(s, 2, 1, 2, 60.7, 12, 2000);  // date 2001.0: the inclusive upper bound
  wave(s, 1, 2, 2, 61.2, 1, 2001);   // after the window
  wave(s, 2, 2, 3, 61.5, 1, 2000);   // dead: not a live count
  wave(s, 3, 1, 2, 62.0, 6, 2000);
  wave(s, 4, 1, 2, 62.9, 6, 2000);
  wave(s, 3, 2, 1, 63.0, 6, 2000);
  wave(s, 4, 2, -1, 1, 6, 2000);  // missing age code: class a1+2, no probs row
  nr::Arr3 probs = alloc_probs(2, 2);
  testing::internal::CaptureStdout();
  prevalence(probs, 60.2, 63.0, s, 2, cov, 2000.0, 2001.0, 1, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_DOUBLE_EQ(probs[60][1][1], 0.25);  // weights 1 (state 1) and 3 (state 2)
  EXPECT_DOUBLE_EQ(probs[60][2][1], 0.75);
  EXPECT_TRUE(std::isnan(probs[61][1][1]));  // only a death and an out-of-window wave
  EXPECT_DOUBLE_EQ(probs[62][2][2], 1.0);
  EXPECT_DOUBLE_EQ(probs[62][1][2], 0.0);
  EXPECT_DOUBLE_EQ(probs[63][1][2], 1.0);
  EXPECT_TRUE(std::isnan(probs[62][1][1]));
  EXPECT_EQ(s.agev[2][4], 63 + 2);  // the code 1 rewritten permanently
}

TEST(Prevalence, AWaveOutsideTheTableIsReportedAndDropped) {
  Survey s = make_survey(2, 1);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.5);
  wave(s, 2, 1, 2, 95.5);  // beyond a1 + 3 = 73
  nr::Arr3 probs = alloc_probs(2, 1);
  testing::internal::CaptureStdout();
  prevalence(probs, 70, 70.9, s, 2, cov, 1900, 2100, 1, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error on individual =2 agev[m][i]=95.500000 m=1\n");
  EXPECT_DOUBLE_EQ(probs[70][1][1], 1.0);
  EXPECT_TRUE(std::isnan(probs[95][2][1]));
}

// Runs freqsummary in a temporary directory; returns the "p" file, and the
// log and the console in *log and *console.
std::string run_freqsummary(const FreqSummaryArgs& args, Survey& s, const CovTables& cov,
                            std::string* log, std::string* console, double* dateintmean) {
  File flog("log.txt", "w", kLogMissingToken);
  testing::internal::CaptureStdout();
  const Status st = freqsummary(args, s, cov, flog, dateintmean);
  *console = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(st.is_ok());
  flog.close();
  *log = slurp("log.txt");
  return slurp("p" + args.fileres);
}

TEST(Freqsummary, WithoutCovariatesTheColumnLineOpensTheFileWithABlank) {
  TempDir dir;
  // Ages 70..71: individual 1 in state 1 at 70.3, state 2 at 71.4 (same
  // class pattern for 2), individual 3 seen only at the last wave at 71.
  Survey s = make_survey(3, 2);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.3, 1, 2000);
  wave(s, 1, 2, 2, 71.4, 1, 2001);
  wave(s, 2, 1, 1, 70.8, 7, 2000);
  wave(s, 2, 2, -1, 1, 7, 2001);  // missing status and age code 1
  wave(s, 3, 1, 0, 0, 7, 2000);   // nothing at wave 1, age code 0
  wave(s, 3, 2, 2, 71.9, 7, 2001);
  FreqSummaryArgs a;
  a.fileres = "rx.txt";
  a.a0 = 70;
  a.a1 = 71;
  a.firstpass = 1;
  a.lastpass = 2;
  std::string log, console;
  double mean = 0;
  const std::string p = run_freqsummary(a, s, cov, &log, &console, &mean);
  // Age 71 is seen only at the last wave: counts printed, prevalence NaNq.
  EXPECT_EQ(p,
            " Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 70 1.00000 2 2 70 0.00000 0 2\n"
            " 71 NaNq 0 2 71 NaNq 2 2\n");
  EXPECT_EQ(console, "See log file for details...\n");
  // Individual 2 leaves state 1 to a missing status: a loss of 50%, and the
  // transition total T_1 counts only the move 1 -> 2.
  EXPECT_EQ(log,
            "Age 70 1.=2 loss[1]=50.0% 2.=0 loss[2]=NaNQ% 1.=1 prev[1]=100.0% 2.=0 prev[2]=0.0%"
            " 1-1=1 12=1\n"
            "Age 71 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%\n"
            "Age 72 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%"
            " 02=1\n"
            "Age 73 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%\n"
            "Total 1.=2 loss[1]=50.0% 2.=0 loss[2]=NaNQ% 1.=1 prev[1]=100.0% 2.=0 prev[2]=0.0%"
            " 02=1 1-1=1 12=1\n");
  // Both codes rewritten permanently; dates of waves with 1 < age < 74.
  EXPECT_EQ(s.agev[1][3], 72);
  EXPECT_EQ(s.agev[2][2], 73);
  const double d1 = 1 / 12.0 + 2000, d2 = 1 / 12.0 + 2001, d7a = 7 / 12.0 + 2000,
               d7b = 7 / 12.0 + 2001;
  EXPECT_NEAR(mean, (d1 + d2 + d7a + d7b + d7a + d7b) / 6, 1e-12);
}

TEST(Freqsummary, CombinationHeadingsAndAMeanDateFallbackWhenTheLastCountsNothing) {
  TempDir dir;
  Survey s = make_survey(2, 2);
  const CovTables cov = one_binary_covariate();
  // Both individuals have V1 = 0: combination 2 (V1 = 1) counts no interview.
  wave(s, 1, 1, 1, 50.5, 6, 1990);
  wave(s, 1, 2, 7, 51.5, 6, 1991);  // a status with no cell: pair not counted
  wave(s, 2, 1, 2, 50.1, 6, 1992);
  wave(s, 2, 2, 2, 51.1, 6, 1993);
  FreqSummaryArgs a;
  a.fileres = "rx.txt";
  a.a0 = 50;
  a.a1 = 51;
  a.firstpass = 1;
  a.lastpass = 2;
  std::string log, console;
  double mean = 0;
  const std::string p = run_freqsummary(a, s, cov, &log, &console, &mean);
  EXPECT_EQ(p,
            "\n#********** Variable V1=0 **********\n# Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 50 0.50000 1 2 50 0.50000 1 2\n"
            " 51 NaNq 0 1 51 NaNq 1 1\n"
            "\n#********** Variable V1=1 **********\n# Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 50 NaNq 0 0 50 NaNq 0 0\n"
            " 51 NaNq 0 0 51 NaNq 0 0\n");
  EXPECT_EQ(console, "See log file for details...\n");
  EXPECT_NE(log.find("Total 1.=0 loss[1]=NaNQ% 2.=1 loss[2]=0.0%"), std::string::npos) << log;
  EXPECT_NE(log.find("The last covariate combination counted no interview"), std::string::npos);
  EXPECT_NEAR(mean, 6 / 12.0 + (1990 + 1991 + 1992 + 1993) / 4.0, 1e-9);
}

TEST(Freqsummary, MissedInterviewsDoNotEnterTheMeanInterviewDate) {
  TempDir dir;
  Survey s = make_survey(2, 2);
  const CovTables cov = no_covariates();
  wave(s, 1, 1, 1, 70.5, 6, 2000);
  wave(s, 1, 2, -1, 1, 99, 9999);  // missed: date unknown, age code 1
  wave(s, 2, 1, 2, 71.5, 6, 2002);
  wave(s, 2, 2, 2, 73.5, 6, 2004);
  FreqSummaryArgs a;
  a.fileres = "rx.txt";
  a.a0 = 70;
  a.a1 = 73;
  a.firstpass = 1;
  a.lastpass = 2;
  std::string log, console;
  double mean = 0;
  run_freqsummary(a, s, cov, &log, &console, &mean);
  EXPECT_NEAR(mean, 6 / 12.0 + (2000 + 2002 + 2004) / 3.0, 1e-9);
}

TEST(Freqsummary, AnUnwritableFileEndsTheRunWithTheFailureStatus) {
  TempDir dir;
  Survey s = make_survey(1, 1);
  const CovTables cov = no_covariates();
  FreqSummaryArgs a;
  a.fileres = "no/such/rx.txt";
  File flog("log.txt", "w", kLogMissingToken);
  double mean = 0;
  testing::internal::CaptureStdout();
  const Status st = freqsummary(a, s, cov, flog, &mean);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Problem with prevalence resultfile: pno/such/rx.txt\n");
  flog.close();
  EXPECT_EQ(st.kind, Status::Kind::kExit);
  EXPECT_EQ(st.code, kFailureExitStatus);
  EXPECT_EQ(slurp("log.txt"), "Problem with prevalence resultfile: pno/such/rx.txt\n");
}

}  // namespace
}  // namespace movra
