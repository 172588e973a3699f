/*
 * Checks the text that the observed-prevalence writers send to the result file, the log and the
 * console. Small surveys of one to three individuals are built wave by wave; summarise() then
 * recodes the ages, tabulates them with freqsummary and writes into memory, so that tests can
 * compare whole strings. The dropped-wave test goes through prevalence() instead. The last test
 * runs write_prevalence_file in a temporary directory, where the file name, the returned status
 * and the absence of a file after a failure can be seen. Missing numbers read NaNq in the result
 * file and NaNQ in the log.
 */
#include "report/prevalence_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "../indicators/fixtures.h"
#include "../support/mem_file.h"
#include "../support/mem_sink.h"

namespace movra {
namespace {

using testing_fixtures::make_survey;
using testing_fixtures::no_covariates;
using testing_fixtures::one_binary_covariate;
using testing_fixtures::slurp;
using testing_fixtures::TempDir;
using testing_fixtures::wave;
using testsupport::MemFile;
using testsupport::MemSink;

// The passes are fixed at 1 and 2, so a survey with two waves gives one pair of waves per
// individual. The classes a0 to a1 are the rows of the result file, both ends included.
FreqSummaryArgs classes(int a0, int a1) {
  FreqSummaryArgs a;
  a.a0 = a0;
  a.a1 = a1;
  a.firstpass = 1;
  a.lastpass = 2;
  return a;
}

// summarise() fills this by position, so a new or moved member must be matched in its return list.
struct Written {
  std::string p, log, console;
};

// Recodes the ages as the run does, summarises and writes into memory.
Written summarise(const FreqSummaryArgs& a, Survey& s, const CovTables& cov) {
  // Has to come before freqsummary, so that missing ages are counted in classes past a1. With a1 =
  // 71 an age code 0 lands in class 72: this is why the first test finds the move 02=1 of
  // individual 3 in the log row of age 72.
  recode_missing_ages(s, cov, a.a1, a.firstpass, a.lastpass);
  const FrequencySummary fs = freqsummary(a, s, cov);
  MemFile p;
  MemSink out;
  write_frequency_summary(p.file(), fs, cov, out.sink());
  return {p.text(), out.log(), out.console()};
}

TEST(FrequencySummaryWriter, WithoutCovariatesTheColumnLineOpensTheFileWithABlank) {
  // Ages 70..71: individual 1 in state 1 at 70.3, state 2 at 71.4 (same
  // class pattern for 2), individual 3 seen only at the last wave at 71.
  Survey s = make_survey(3, 2);
  wave(s, 1, 1, 1, 70.3, 1, 2000);
  wave(s, 1, 2, 2, 71.4, 1, 2001);
  wave(s, 2, 1, 1, 70.8, 7, 2000);
  wave(s, 2, 2, -1, 1, 7, 2001);  // missing status and age code 1
  wave(s, 3, 1, 0, 0, 7, 2000);   // nothing at wave 1, age code 0
  wave(s, 3, 2, 2, 71.9, 7, 2001);
  // N counts interviews of both waves, while a prevalence also needs a counted pair that starts at
  // that age. At 70, N(1)/N = 2/2 gives 1.00000; at 71 individuals 1 and 3 are both in state 2,
  // but no wave follows.
  const Written w = summarise(classes(70, 71), s, no_covariates());
  // Age 71 is seen only at the last wave: counts printed, prevalence NaNq.
  EXPECT_EQ(w.p,
            " Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 70 1.00000 2 2 70 0.00000 0 2\n"
            " 71 NaNq 0 2 71 NaNq 2 2\n");
  EXPECT_EQ(w.console, "See log file for details...\n");
  // Individual 2 leaves state 1 to a missing status: a loss of 50%, and the
  // transition total T_1 counts only the move 1 -> 2.
  EXPECT_EQ(w.log,
            "Age 70 1.=2 loss[1]=50.0% 2.=0 loss[2]=NaNQ% 1.=1 prev[1]=100.0% 2.=0 prev[2]=0.0%"
            " 1-1=1 12=1\n"
            "Age 71 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%\n"
            "Age 72 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%"
            " 02=1\n"
            "Age 73 1.=0 loss[1]=NaNQ% 2.=0 loss[2]=NaNQ% 1.=0 prev[1]=NaNQ% 2.=0 prev[2]=NaNQ%\n"
            "Total 1.=2 loss[1]=50.0% 2.=0 loss[2]=NaNQ% 1.=1 prev[1]=100.0% 2.=0 prev[2]=0.0%"
            " 02=1 1-1=1 12=1\n");
}

TEST(FrequencySummaryWriter, CombinationHeadingsAndTheMeanDateFallbackInTheLog) {
  Survey s = make_survey(2, 2);
  // Both individuals have V1 = 0: combination 2 (V1 = 1) counts no interview.
  wave(s, 1, 1, 1, 50.5, 6, 1990);
  wave(s, 1, 2, 7, 51.5, 6, 1991);  // a status with no cell: pair not counted
  wave(s, 2, 1, 2, 50.1, 6, 1992);
  wave(s, 2, 2, 2, 51.1, 6, 1993);
  const Written w = summarise(classes(50, 51), s, one_binary_covariate());
  // Prev(1) is N(1)/N = 1/2 from the interviews at 50, although the pair of individual 1 is left
  // out of the log, whose total for state 1 is 0. At 51 the status 7 enters no column, so N is 1.
  EXPECT_EQ(w.p,
            "\n#********** Variable V1=0 **********\n# Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 50 0.50000 1 2 50 0.50000 1 2\n"
            " 51 NaNq 0 1 51 NaNq 1 1\n"
            "\n#********** Variable V1=1 **********\n# Age Prev(1) N(1) N Age Prev(2) N(2) N\n"
            " 50 NaNq 0 0 50 NaNq 0 0\n"
            " 51 NaNq 0 0 51 NaNq 0 0\n");
  EXPECT_EQ(w.console, "See log file for details...\n");
  EXPECT_NE(w.log.find("Total 1.=0 loss[1]=NaNQ% 2.=1 loss[2]=0.0%"), std::string::npos) << w.log;
  // The years 1990 to 1993 average 1991.5 and month 6 adds half a year, which gives 1992.00.
  const std::string fallback =
      "The last covariate combination counted no interview: the mean interview date is taken "
      "over all combinations (1992.00)\n";
  EXPECT_EQ(w.log.substr(w.log.size() - fallback.size()), fallback);
}

TEST(FrequencySummaryWriter, AnUnknownMeanDateIsSaidInTheLog) {
  Survey s = make_survey(1, 2);
  s.mint.fill(99);  // every interview missed: no date counts
  const Written w = summarise(classes(70, 70), s, no_covariates());
  const std::string unknown =
      "No interview was counted: the mean interview date is unknown (NaNQ)\n";
  // Guards the next line: with a log shorter than the expected ending, the unsigned subtraction
  // would wrap round and substr would throw.
  ASSERT_GE(w.log.size(), unknown.size());
  EXPECT_EQ(w.log.substr(w.log.size() - unknown.size()), unknown);
}

TEST(DroppedWaves, EachIsReportedOnTheConsoleOnly) {
  Survey s = make_survey(2, 1);
  wave(s, 1, 1, 1, 70.5);
  wave(s, 2, 1, 2, 95.5);  // beyond a1 + 3 = 73
  // The oldest observed age 70.9 counts as class 70, which puts the limit at 73: the 95.5 of
  // individual 2 is dropped, the 70.5 of individual 1 is not.
  s.agemin_obs = 70;
  s.agemax_obs = 70.9;
  Settings st;
  st.prevdatebeg = 1900;
  st.prevdateend = 2100;
  st.firstpass = st.lastpass = 1;
  MemSink out;
  report_dropped_waves(prevalence(s, no_covariates(), st), out.sink());
  EXPECT_EQ(out.console(), "Error on individual =2 agev[m][i]=95.500000 m=1\n");
  EXPECT_EQ(out.log(), "");
}

TEST(PrevalenceFile, IsCreatedFromTheResultNameAndFailuresEndTheRunAsEachRequires) {
  struct FileCase {
    const char* fileres;
    int a0, a1;
    const char* message;
    Status::Kind kind;
  };
  // The result name is "p" put before fileres, so the second case points into a directory that
  // does not exist. The third has a0 above a1 and ends before a file is created, even though its
  // name is usable.
  const FileCase kCases[] = {
      {"rx.txt", 70, 71, "See log file for details...\n", Status::Kind::kOk},
      {"no/such/rx.txt", 70, 71, "Problem with prevalence resultfile: pno/such/rx.txt\n",
       Status::Kind::kExit},
      {"rx.txt", 71, 70, "Observed prevalence: no age class (youngest 71, oldest 70)\n",
       Status::Kind::kExitPrompt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    // One directory per case: a prx.txt left by the first would defeat the check that a failing
    // case created nothing.
    TempDir dir;
    Survey s = make_survey(1, 1);
    wave(s, 1, 1, 1, 70.5);
    const FrequencySummary fs = freqsummary(classes(c.a0, c.a1), s, no_covariates());
    MemSink out;
    const Status st = write_prevalence_file(c.fileres, fs, no_covariates(), out.sink());
    EXPECT_EQ(st.kind, c.kind);
    EXPECT_EQ(out.console(), c.message);
    struct stat sb;
    if (c.kind == Status::Kind::kOk) {
      EXPECT_EQ(slurp("prx.txt"),
                " Age Prev(1) N(1) N Age Prev(2) N(2) N\n 70 NaNq 1 1 70 NaNq 0 1\n"
                " 71 NaNq 0 0 71 NaNq 0 0\n");
    } else {
      // On success the log carries the frequency rows, so it is compared only for failures, which
      // say the same on both streams.
      EXPECT_EQ(out.log(), c.message);
      EXPECT_NE(stat("prx.txt", &sb), 0);  // nothing created
    }
    if (c.kind == Status::Kind::kExit) {
      EXPECT_EQ(st.code, ExitStatus::kFailure);
    }
  }
}

}  // namespace
}  // namespace movra
