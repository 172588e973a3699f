/*
 * Checks how goodness-of-fit results are worded and stored. small_table() builds a finished result
 * by hand, and the tests pass it to the log and console writer, the verdict and the CSV writer,
 * changing single fields to reach the other wordings; nothing is fitted or simulated. The CSV
 * tests run inside a scratch directory because the output path is relative. The last test covers
 * the sentence on the largest gap between observed and stable prevalence.
 */
#include "report/goodness_of_fit_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../driver/scratch_dir.h"
#include "../support/mem_sink.h"
#include "report/tidy_tables.h"
#include "report_fixtures.h"

namespace movra {
namespace {

using testsupport::MemSink;

// One live state and death, one covariate column V1 and two groups of age
// 60-69: V1=0 with O = (8, 2) against E = (9, 1), and V1=1 with O = (4, 1)
// against E = (4.5, 0.5), whose death cell is pooled with the other.
GoodnessOfFit small_table() {
  // The figures below are worked out by hand and must agree: the cells contribute (8-9)^2/9 =
  // 0.11, (2-1)^2/1 = 1 and, pooled, (5-5)^2/5 = 0, in sum 1.11. Three cells less two groups leave
  // cell_df = 1.
  GoodnessOfFit g;
  g.design.nlstate = 1;
  g.design.nstates = 2;
  g.design.columns = {1};
  g.design.groups = {{0}, {1}};
  g.design.extended_deaths = 3;
  g.design.usual_deaths = 1;
  auto group = [](int level, long o1, double e1, long o2, double e2) {
    GofGroup q;
    q.age_lo = 60;
    q.age_hi = 70;
    q.from = 1;
    q.group = level;
    q.length = 1;
    q.intervals = o1 + o2;
    // States count from 1, so the entry at index 0 is a filler.
    q.observed = {0, o1, o2};
    q.expected = {0, e1, e2};
    return q;
  };
  g.test.groups = {group(0, 8, 9, 2, 1), group(1, 4, 4.5, 1, 0.5)};
  g.test.groups[0].cells = {{{1}, 8, 9, 1.0 / 9}, {{2}, 2, 1, 1}};
  g.test.groups[0].statistic = 1 + 1.0 / 9;
  g.test.groups[1].cells = {{{1, 2}, 5, 5, 0}};
  g.test.statistic = 1 + 1.0 / 9;
  g.test.cells = 3;
  g.test.cell_df = 1;
  g.test.observed_deaths = 3;
  g.test.expected_deaths = 1.5;
  g.free_parameters = 2;
  g.df = 1;
  g.p_asymptotic = 0.29;
  g.replicates = 4;
  g.refitted = true;
  g.seed = 7;
  g.replicate_statistics = {0.5, 2.0, 0.1, 1.5};
  // Two of the four replicate statistics, 2.0 and 1.5, reach the observed 1.11; counting the
  // observed table itself on both sides gives (2 + 1) / (4 + 1).
  g.p = 3.0 / 5;
  g.largest_groups = {0, 0};
  // Ordered by contribution, 1 before 1/9. The entry of largest_groups at the same position is the
  // index of the cell's group in test.groups.
  g.largest_cells = {g.test.groups[0].cells[1], g.test.groups[0].cells[0]};
  return g;
}

TEST(GoodnessOfFitReport, LogsEveryCellAndKeepsTheStatisticAndVerdictOnAQuietConsole) {
  MemSink out;
  out.sink().quiet = true;
  write_goodness_of_fit(small_table(), out.sink());
  const std::string total =
      "Goodness of fit: statistic 1.11 over 3 cells in 2 groups, 1 degrees of freedom (1 less 2 "
      "parameters), chi-square p = 0.29 (a rough bound); deaths observed 3, expected 1.50\n";
  const std::string verdict =
      "Goodness of fit verdict: not rejected, bootstrap p = 0.6 (4 replicates, seed 7): the "
      "transitions by age, state, covariate group and interval length are within what the "
      "model itself produces\n";
  EXPECT_EQ(out.console(), total + verdict);
  const std::string log = out.log();
  // The upper age bound 70 is exclusive, so the group prints as 60-69, and the pooled cell prints
  // as 1+2. Of the sorted statistics 0.1, 0.5, 1.5 and 2.0 the median shown is the upper middle
  // one, 1.50, not the mean of the middle two.
  for (const char* line :
       {"covariate group (V1) and interval length (short: up to 18 months; long).\n",
        "Deaths taken to the next planned interview: 3 (1 at the usual delay, the data giving "
        "no date of interview after the death).\n",
        "age      from group          length to          observed    expected  (O-E)^2/E\n",
        "60-69       1 V1=0           long   1                  8        9.00       0.11\n",
        "60-69       1 V1=0           long   2                  2        1.00       1.00\n",
        "60-69       1 V1=1           long   1+2                5        5.00       0.00\n",
        "The cells that contribute most:\n"
        "  age 60-69, V1=0, long intervals, 1 -> 2: observed 2, expected 1.00, (O-E)^2/E 1.00\n",
        "Bootstrap: 4 replicates simulated from the estimates (seed 7), each refitted by one "
        "Newton step; their statistic: median 1.50, 95th percentile 2.00, largest 2.00\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find(total + verdict), std::string::npos);
}

// The verdict's three cases: rejected, not rejected without a refit, no
// replicates.
TEST(GoodnessOfFitReport, TheVerdictSaysRejectedOrNotOrThatThereIsNoPValue) {
  GoodnessOfFit g = small_table();
  g.p = 0.01;
  EXPECT_EQ(goodness_of_fit_verdict(g),
            "Goodness of fit verdict: rejected, bootstrap p = 0.01 < 0.05 (4 replicates, seed 7): "
            "the model does not reproduce the transitions by age, state, covariate group and "
            "interval length; the log and csv/goodness_of_fit.csv show the cells that contribute "
            "most\n");
  g.p = 0.5;
  g.refitted = false;
  EXPECT_NE(goodness_of_fit_verdict(g).find(
                "; the replicates were not refitted, the covariance of the estimates being "
                "invalid, so the p-value is too large\n"),
            std::string::npos);
  // The changes add up: p = 0.5 and the absent refit are still set here, but with no replicates
  // the verdict mentions neither.
  g.replicates = 0;
  EXPECT_EQ(goodness_of_fit_verdict(g),
            "Goodness of fit verdict: none, as no replicate was simulated (--gof-replicates 0); "
            "the chi-square p = 0.29 is only a rough bound\n");
}

class GoodnessOfFitCsv : public ScratchDirTest {
 protected:
  void SetUp() override {
    // The base class has to run first, as the next line changes into dir_.
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
};

TEST_F(GoodnessOfFitCsv, HasOneRecordPerCellWithTheCovariateColumnsFirst) {
  MemSink out;
  ASSERT_TRUE(write_goodness_of_fit_csv(small_table(), {}, {"well", "dead"}, out.sink()).is_ok());
  std::ifstream in("csv/goodness_of_fit.csv", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Binary mode keeps the CRLF endings visible. Unlike the log, the file gives 1/9 in full
  // precision and the age bound as 70, and it joins the names of pooled states with a plus.
  EXPECT_EQ(text.str(),
            "V1,age_lo,age_hi,interval,from,to,observed,expected,contribution\r\n"
            "0,60,70,long,well,well,8,9,0.1111111111111111\r\n"
            "0,60,70,long,well,dead,2,1,1\r\n"
            "1,60,70,long,well,well+dead,5,5,0\r\n");
}

TEST_F(GoodnessOfFitCsv, AFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  { std::ofstream(kTidyDir) << "x"; }
  // A plain file now holds the name of the output directory, so no path below it can be opened.
  // The failure is reported on the console while the status stays ok.
  MemSink out;
  EXPECT_TRUE(write_goodness_of_fit_csv(small_table(), {}, {}, out.sink()).is_ok());
  EXPECT_NE(
      out.console().find("Problem with tidy table csv/goodness_of_fit.csv: Not a directory\n"),
      std::string::npos)
      << out.console();
}

// The prevalence verdict: the cell named by its state (a name, or "state
// s") and its covariate values, with the rule of the cells skipped.
TEST(PrevalenceVerdict, NamesTheCellAndTheRule) {
  PrevalenceDifference d;
  d.found = true;
  d.state = 2;
  d.age = 72;
  d.combination = 2;  // V1 = 1, V2 = 0
  // Values with more digits than are printed check the rounding: 0.4126 appears as 0.413 and z =
  // -2.3149 as -2.31.
  d.observed = 0.4126;
  d.model = 0.35;
  d.interviews = 35;
  d.z = -2.3149;
  d.compared = 120;
  d.skipped = 14;
  const std::string rule = " (fewer than 20 interviews, or an observed prevalence of 0 or 1)\n";
  // With an empty list of names the state appears by its number; in the next case the second name,
  // ill, stands for state 2, and without covariates nothing follows the age.
  EXPECT_EQ(prevalence_difference_verdict(d, testing_report::two_binary_covariates(), {}),
            "Prevalence: the largest standardised difference between the observed and the "
            "stable prevalence is z = -2.31 for state 2 at age 72, V1=1 V2=0 (observed 0.413 "
            "from 35 interviews, model 0.350); 120 cells compared, 14 skipped" +
                rule);
  d.combination = 1;
  EXPECT_EQ(
      prevalence_difference_verdict(d, testing_report::no_covariates(), {"well", "ill", "dead"}),
      "Prevalence: the largest standardised difference between the observed and the "
      "stable prevalence is z = -2.31 for ill at age 72 (observed 0.413 from 35 "
      "interviews, model 0.350); 120 cells compared, 14 skipped" +
          rule);
  // A default-constructed result holds no cell, so the sentence changes, but the rule for skipped
  // cells is still given.
  EXPECT_EQ(
      prevalence_difference_verdict(PrevalenceDifference{}, testing_report::no_covariates(), {}),
      "Prevalence: no age could compare the observed and the stable prevalence" + rule);
}

}  // namespace
}  // namespace movra
