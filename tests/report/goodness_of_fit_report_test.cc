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

// One live state and death, two bands of age: 60-69 with O = (8, 2)
// against E = (9, 1) and 70-79 with O = (1, 1) against E = (1.5, 0.5), the
// last cell skipped.
GoodnessOfFit small_table() {
  GoodnessOfFit g;
  g.nlstate = 1;
  g.nstates = 2;
  auto band = [](int age_lo, long o1, double e1, long o2, double e2) {
    GofBand b;
    b.age_lo = age_lo;
    b.intervals = o1 + o2;
    for (int j = 1; j <= 2; ++j) {
      GofCell c;
      c.age_lo = age_lo;
      c.from = 1;
      c.to = j;
      c.observed = j == 1 ? o1 : o2;
      c.expected = j == 1 ? e1 : e2;
      c.used = c.expected >= kMinExpected;
      const double dev = static_cast<double>(c.observed) - c.expected;
      c.contribution = c.used ? dev * dev / c.expected : 0;
      if (c.used) {
        b.statistic += c.contribution;
        ++b.cells_used;
      }
      b.cells.push_back(c);
    }
    return b;
  };
  g.bands = {band(60, 8, 9, 2, 1), band(70, 1, 1.5, 1, 0.5)};
  g.statistic = 1.0 / 9 + 1 + 0.25 / 1.5;
  g.cells_used = 3;
  g.cells_skipped = 1;
  g.observed_skipped = 1;
  g.df = 1;
  g.largest = {g.bands[0].cells[1], g.bands[0].cells[0], g.bands[1].cells[0]};
  return g;
}

TEST(GoodnessOfFitReport, LogsEveryCellAndKeepsTheTotalOnAQuietConsole) {
  MemSink out;
  out.sink().quiet = true;
  write_goodness_of_fit(small_table(), out.sink());
  const std::string total =
      "Goodness of fit: statistic 1.28 over 3 cells (1 degrees of freedom); cells expected below "
      "1, skipped: 1 (observed intervals in them: 1)\n";
  EXPECT_EQ(out.console(), total);
  const std::string log = out.log();
  for (const char* line :
       {"age      from  to    observed    expected  (O-E)^2/E\n",
        "60-69       1   1           8        9.00       0.11\n",
        "60-69       1   2           2        1.00       1.00\n",
        "70-79       1   2           1        0.50    skipped\n",
        "band 60-69: statistic 1.11 over 2 cells\n", "band 70-79: statistic 0.17 over 1 cells\n",
        "The cells that contribute most:\n"
        "  age 60-69, 1 -> 2: observed 2, expected 1.00, (O-E)^2/E 1.00\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_NE(log.find(total), std::string::npos);
}

class GoodnessOfFitCsv : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
};

TEST_F(GoodnessOfFitCsv, HasOneRecordPerCellTheSkippedContributionEmpty) {
  MemSink out;
  ASSERT_TRUE(write_goodness_of_fit_csv(small_table(), {}, {"well", "dead"}, out.sink()).is_ok());
  std::ifstream in("csv/goodness_of_fit.csv", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "age_lo,age_hi,from,to,observed,expected,contribution\r\n"
            "60,70,well,well,8,9,0.1111111111111111\r\n"
            "60,70,well,dead,2,1,1\r\n"
            "70,80,well,well,1,1.5,0.16666666666666666\r\n"
            "70,80,well,dead,1,0.5,\r\n");
}

TEST_F(GoodnessOfFitCsv, ASplitTableStartsWithTheColumnOfItsLevel) {
  GoodnessOfFit g = small_table();
  g.by_column = 2;
  g.bands[1].level = 1;
  MemSink out;
  ASSERT_TRUE(write_goodness_of_fit_csv(g, {}, {}, out.sink()).is_ok());
  std::ifstream in("csv/goodness_of_fit.csv", std::ios::binary);
  std::string head, first;
  std::getline(in, head);
  std::getline(in, first);
  EXPECT_EQ(head, "V2,age_lo,age_hi,from,to,observed,expected,contribution\r");
  EXPECT_EQ(first, "0,60,70,1,1,8,9,0.1111111111111111\r");
}

TEST_F(GoodnessOfFitCsv, AFileThatCannotBeCreatedIsReportedAndTheRunGoesOn) {
  { std::ofstream(kTidyDir) << "x"; }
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
  d.observed = 0.4126;
  d.model = 0.35;
  d.interviews = 35;
  d.z = -2.3149;
  d.compared = 120;
  d.skipped = 14;
  const std::string rule = " (fewer than 20 interviews, or an observed prevalence of 0 or 1)\n";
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
  EXPECT_EQ(
      prevalence_difference_verdict(PrevalenceDifference{}, testing_report::no_covariates(), {}),
      "Prevalence: no age could compare the observed and the stable prevalence" + rule);
}

}  // namespace
}  // namespace movra
