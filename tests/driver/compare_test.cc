/*
 * Runs compare_main on small fit.csv files and checks its status, its printed text and the CSV
 * table it leaves. The fixture first moves into a scratch directory, so the relative names in the
 * tests lie there. Each test writes its fits with fit(), runs them through compare() and reads the
 * table back with slurp(); pairs that are refused must give their reason on the error stream.
 */
#include "driver/compare.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

// Runs compare_main and keeps what it printed.
struct Outcome {
  ExitStatus status = ExitStatus::kFatal;
  std::string out, err;
};
Outcome compare(const std::vector<std::string>& args) {
  Outcome o;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  o.status = compare_main(args, out, err);
  // Both streams stand at their end after the writing, so each is rewound before it is read back.
  // Closing a tmpfile also deletes it.
  for (auto [f, s] : {std::pair{out, &o.out}, std::pair{err, &o.err}}) {
    std::rewind(f);
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s->append(buf, n);
    std::fclose(f);
  }
  return o;
}

class Compare : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // The base SetUp has to come first, because chdir needs dir_.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // Writes DIR/csv/fit.csv with the columns a run writes that compare reads.
  static void fit(const std::string& dir, const std::string& m2logl, int free,
                  const std::string& individuals = "300", const std::string& stepm = "12",
                  const std::string& fingerprint = "1313b062ef83272d",
                  const std::string& mle = "1") {
    fs::create_directories(dir + "/csv");
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before compare_main reads it.
    std::ofstream(dir + "/csv/fit.csv", std::ios::binary)
        << "individuals,contributions,parameters,minus_two_log_likelihood,free_parameters,mle,"
           "stepm,threads,data_fingerprint\r\n"
        << individuals << ",536,12," << m2logl << "," << free << "," << mle << "," << stepm << ",1,"
        << fingerprint << "\r\n";
  }
};

// Nested fits: the statistic is the difference of -2 log L, on the
// difference of free parameters; chi-square(1) beyond 6.6349 has p 0.01.
TEST_F(Compare, TestsTheSmallerFitWithinTheLargerAndWritesTheTable) {
  fit("free", "734.404", 12);
  fit("equal", "741.03890", 11);
  // A is given as a directory, B as the file itself; both are reported by the path of fit.csv. AIC
  // adds 2 per free parameter: 741.0389 + 22 = 763.0389. BIC adds ln(300) = 5.70378 for each, from
  // the individuals and not the 536 contributions: 741.0389 + 62.7416 = 803.7805.
  const Outcome o = compare({"equal", "free/csv/fit.csv", "--out", "c.csv"});
  ASSERT_EQ(o.status, ExitStatus::kOk) << o.err;
  EXPECT_NE(o.out.find("A: equal/csv/fit.csv: -2 log L = 741.038900, 11 free parameters, AIC = "
                       "763.038900, BIC = 803.780"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Likelihood-ratio test of A (11 free parameters) within B (12): "
                       "statistic 6.6349 on 1 degrees of freedom, p = 0.01\nThe larger model fits "
                       "significantly better (p < 0.05).\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Lower AIC: B; lower BIC: B\n"), std::string::npos) << o.out;
  const std::string table = slurp("c.csv");
  EXPECT_EQ(table.substr(0, table.find("\r\n")),
            "a,b,minus_two_log_likelihood_a,minus_two_log_likelihood_b,free_parameters_a,"
            "free_parameters_b,aic_a,aic_b,bic_a,bic_b,lr_statistic,lr_df,lr_p");
  EXPECT_NE(table.find("\r\nequal/csv/fit.csv,free/csv/fit.csv,741.0389,734.404,11,12,763.0389,"
                       "758.404,"),
            std::string::npos)
      << table;
  // The table keeps more digits than the console: p is just below 0.01 here and prints there as
  // 0.01.
  EXPECT_NE(table.find(",1,0.0099"), std::string::npos) << table;
  EXPECT_FALSE(fs::exists("c.csv.partial"));
}

TEST_F(Compare, FitsWithAsManyParametersGetNoTest) {
  fit("a", "734.4", 12);
  fit("b", "730.1", 12);
  const Outcome o = compare({"a", "b"});
  ASSERT_EQ(o.status, ExitStatus::kOk) << o.err;
  EXPECT_NE(o.out.find("No likelihood-ratio test: both fits have 12 free parameters"),
            std::string::npos);
  EXPECT_NE(o.out.find("Lower AIC: B; lower BIC: B\n"), std::string::npos);
  // Without --out the table goes to compare.csv. Its last three columns, those of the test, stay
  // empty, so the row ends in three commas.
  EXPECT_NE(slurp("compare.csv").find(",,,\r\n"), std::string::npos);
}

// What makes two fits not comparable, named with both values.
TEST_F(Compare, RefusesFitsOfOtherDataStepsOrPeople) {
  struct Case {
    const char* what;
    std::string individuals, stepm, fingerprint, mle, reason;
  };
  // Each row changes one column of B from the defaults A was written with, so only that column can
  // cause the refusal.
  const Case kCases[] = {
      {"people", "301", "12", "1313b062ef83272d", "1",
       "the fits are not comparable: different people (individuals 300 in a/csv/fit.csv, 301 "
       "in b/csv/fit.csv)"},
      {"stepm", "300", "1", "1313b062ef83272d", "1",
       "a different model step (stepm) (stepm 12 in a/csv/fit.csv, 1 in b/csv/fit.csv)"},
      {"data", "300", "12", "00000000000000ff", "1", "different data (data_fingerprint"},
      {"mle", "300", "12", "1313b062ef83272d", "2", "a different likelihood (mle)"},
  };
  fit("a", "734.4", 12);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fit("b", "736.0", 11, c.individuals, c.stepm, c.fingerprint, c.mle);
    const Outcome o = compare({"a", "b"});
    EXPECT_EQ(o.status, kCompareRefused);
    EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "");
    // The cases share one directory, so a table left by one of them would also fail those after
    // it.
    EXPECT_FALSE(fs::exists("compare.csv"));
  }
}

TEST_F(Compare, NamesTheFileOrArgumentThatIsWrong) {
  fit("a", "734.4", 12);
  fit("none", "", 12);
  fs::create_directories("empty");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case kCases[] = {
      {{"a"}, "movra compare: expected two fits, found 1\nUsage: movra compare A B"},
      {{"a", "a", "a"}, "expected two fits, found 3"},
      {{"a", "--x", "a"}, "unknown option '--x'"},
      {{"a", "a", "--out"}, "option '--out' needs a file name"},
      {{"a", "empty"}, "empty/csv/fit.csv: cannot be read (No such file or directory)"},
      {{"a", "none"},
       "none/csv/fit.csv:2: minus_two_log_likelihood is empty: the run did not maximise"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    const Outcome o = compare(c.args);
    EXPECT_EQ(o.status, kCompareRefused);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
  }
  std::ofstream("bad.csv") << "individuals,stepm\r\n300,12\r\n";
  const Outcome o = compare({"a", "bad.csv"});
  EXPECT_NE(o.err.find("bad.csv:1: expected a fit.csv header with the column "
                       "minus_two_log_likelihood, not found"),
            std::string::npos)
      << o.err;
}

}  // namespace
}  // namespace movra
