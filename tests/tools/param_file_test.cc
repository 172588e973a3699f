/*
 * Checks the parameter files in both directions: reading a block of true values, and writing the
 * starting and truth files next to the data. The reader is first called on small handwritten
 * files, for the order of the values and for the exact messages. Whole program runs then show that
 * a given block is simulated from and copied out, and that the truth file of one run can feed the
 * next. The last test compares header, blocks and trailing lines with the options, and recomputes
 * the age and date bounds from the data lines.
 */
#include "sim/param_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_run.h"
#include "survey_lines.h"

namespace movra::sim {
namespace {

using testing_support::DataLine;
using testing_support::parse_line;
using testing_support::run_sim;
using testing_support::ScratchDir;
using testing_support::slurp;

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// file is complete before a reader opens it.
void write_file(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

TEST(TruthFile, ReadsAParameterBlockWithComments) {
  ScratchDir dir;
  const std::string f = dir.path() + "/t.txt";
  write_file(f,
             "# true values\n12 -13 0.1\n13 -12.7 0.09\n\n# recovery\n21 -2.2 -0.03\n"
             "23 -11 0.08\n");
  std::vector<double> p;
  std::string err;
  // The arguments after the name are nlstate 2, ndeath 1 and 2 numbers per label. Each live state
  // has a line for every other state, hence the labels 12, 13, 21 and 23, and the values come out
  // flat in that order, without labels.
  ASSERT_TRUE(read_truth_block(f, 2, 1, 2, ".", &p, &err)) << err;
  EXPECT_EQ(p, (std::vector<double>{-13, 0.1, -12.7, 0.09, -2.2, -0.03, -11, 0.08}));
}

TEST(TruthFile, AFileOfTheWrongShapeIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* message;  // after "<file>"
  };
  // The expected 4 lines are 2 live states times 2 targets each. A line that is wrong or one too
  // many is reported with its number, while a file that ends early has only a total to report. The
  // text inf is refused as not a number.
  const Case kCases[] = {
      {"12 -13 0.1\n13 -12.7\n21 -2.2 -0.03\n23 -11 0.08\n",
       ":2: expected 2 numbers after label 13, found 1"},
      {"12 -13 0.1 7\n", ":1: expected 2 numbers after label 12, found 3"},
      {"12 -13 0.1\n21 -2.2 -0.03\n", ":2: expected label 13, found '21'"},
      {"12 -13 0.1\n13 -12.7 x\n", ":2: 'x' after label 13 is not a number"},
      {"12 -13 0.1\n13 -12.7 0.09\n",
       ": expected 4 parameter lines (nlstate=2, ndeath=1), found 2"},
      {"12 1 2\n13 1 2\n21 1 2\n23 1 2\n24 1 2\n",
       ":5: expected 4 parameter lines (nlstate=2, ndeath=1), found more"},
      {"12 1 inf\n", ":1: 'inf' after label 12 is not a number"},
  };
  ScratchDir dir;
  const std::string f = dir.path() + "/t.txt";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    write_file(f, c.text);
    std::vector<double> p;
    std::string err;
    EXPECT_FALSE(read_truth_block(f, 2, 1, 2, ".", &p, &err));
    EXPECT_EQ(err, f + c.message);
  }
  std::vector<double> p;
  std::string err;
  // A file that cannot be opened has no line to point at, so this message quotes the path instead
  // of starting with it.
  EXPECT_FALSE(read_truth_block(dir.path() + "/none.txt", 2, 1, 2, ".", &p, &err));
  EXPECT_EQ(err, "cannot open the true-parameter file '" + dir.path() + "/none.txt'");
}

TEST(TruthFile, TheProgramSimulatesFromItAndCopiesItIntoTheTruthFile) {
  ScratchDir dir;
  // Three numbers per label, because --ncov 1 adds a coefficient for V1 to the constant and the
  // age slope. The program runs inside the scratch directory, so the bare name t.txt finds this
  // file.
  write_file(dir.path() + "/t.txt", "12 -9 0.05 0.25\n13 -10 0.06 0.5\n21 -3 0 0\n23 -9 0.05 1\n");
  const auto run = run_sim(dir.path(), {"--truth", "t.txt", "--ncov", "1", "--n", "50"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string truth = slurp(dir.path() + "/sim-truth.par");
  // The line breaks at both ends tie the match to whole lines, and the numbers must come back
  // spelled as they were given.
  EXPECT_NE(truth.find("\n12 -9 0.05 0.25\n13 -10 0.06 0.5\n21 -3 0 0\n23 -9 0.05 1\n"),
            std::string::npos)
      << truth;
  // A block for another model is refused by the program.
  const auto bad = run_sim(dir.path(), {"--truth", "t.txt", "--n", "50"});
  EXPECT_NE(bad.status, 0);
  EXPECT_EQ(bad.err, "movra-sim: t.txt:1: expected 2 numbers after label 12, found 3\n");
}

TEST(TruthFile, AWholeParameterFileGivesItsFirstBlockIfItsHeaderAgrees) {
  ScratchDir dir;
  // --stepm 12 goes into the header of a.par only; a-truth.par says stepm=1. The refusals below
  // depend on that difference.
  ASSERT_EQ(run_sim(dir.path(), {"--out", "a", "--ncov", "1", "--n", "20", "--stepm", "12"}).status,
            0);
  // The truth file of one run is the truth of the next.
  const auto again = run_sim(dir.path(), {"--out", "b", "--ncov", "1", "--n", "20", "--truth",
                                          "a-truth.par", "--seed", "9"});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string a = slurp(dir.path() + "/a-truth.par"), b = slurp(dir.path() + "/b-truth.par");
  // The compared stretch runs from the parameter block up to the trailing lines, leaving out the
  // title and the file names, which differ between the runs.
  const std::size_t from = a.find("# Parameters"), to = a.find("# agemin");
  ASSERT_NE(from, std::string::npos);
  EXPECT_EQ(a.substr(from, to - from), b.substr(b.find("# Parameters"), to - from));

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // In the second case V1 and V2 both give three numbers per label, so the block alone would fit;
  // only the model in the header tells the two apart.
  const Case kCases[] = {
      {{"--ncov", "1", "--truth", "a.par"},
       "movra-sim: a.par:5: stepm=12 in the header, but the simulation needs stepm=1 (it moves "
       "by one-month steps)\n"},
      {{"--ncov", "2", "--model", "V2", "--truth", "a-truth.par"},
       "movra-sim: a-truth.par:5: model=V1 in the header, but the simulation needs model=V2\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    const auto bad = run_sim(dir.path(), c.args);
    EXPECT_NE(bad.status, 0);
    EXPECT_EQ(bad.err, c.message);
  }
}

// Reads the value after "key=" in `text` (up to the next blank or line end).
std::string value_of(const std::string& text, const std::string& key) {
  // Takes the first match anywhere, even inside a longer key: "stepm" would also match in
  // "estepm=". A missing key gives "".
  const std::size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size() + 1;
  return text.substr(from, text.find_first_of(" \n", from) - from);
}

TEST(SimParameterFiles, HeaderBlocksAndTrailingLinesFitTheData) {
  ScratchDir dir;
  const auto run = run_sim(dir.path(), {"--out", "ex", "--n", "400", "--ncov", "1", "--stepm", "12",
                                        "--weights", "3", "--start", "07/1995"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string par = slurp(dir.path() + "/ex.par");
  const std::string truth = slurp(dir.path() + "/ex-truth.par");
  EXPECT_NE(par.find("\ntitle=ex datafile=ex.txt lastobs=400 firstpass=1 lastpass=4\n"
                     "ftol=1e-08 stepm=12 ncovcol=1 nlstate=2 ndeath=1 maxwav=4 mle=1 weight=1 "
                     "model=V1\n"),
            std::string::npos)
      << par;
  // The truth file describes the simulation itself, so it has stepm=1 and mle=0 where the starting
  // file has the requested stepm=12 and mle=1.
  EXPECT_NE(truth.find("\nftol=1e-08 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=4 mle=0 "
                       "weight=1 model=V1\n"),
            std::string::npos);
  EXPECT_NE(truth.find("\n12 -13 0.1 0.4\n13 -12.7 0.09 0.3\n21 -2.2 -0.03 -0.3\n"
                       "23 -11 0.08 0.3\n"),
            std::string::npos)
      << truth;
  EXPECT_EQ(par.find("\n12 -13 0.1 0.4\n"), std::string::npos);  // starting values differ
  // 12 covariance lines, the last with 12 entries, then the trailing lines.
  EXPECT_NE(par.find("\n233 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.\n# agemin"), std::string::npos);
  EXPECT_NE(par.find("\npop_based=0\nprevforecast=0 starting-proj-date="), std::string::npos);
  EXPECT_NE(par.find("\npopforecast=0 popfile=none popfiledate="), std::string::npos);
  EXPECT_EQ(value_of(par, "estepm"), "12");

  // The ages and the prevalence period hold every interview of the data.
  const int agemin = std::stoi(value_of(par, "agemin"));
  const int agemax = std::stoi(value_of(par, "agemax"));
  EXPECT_EQ(value_of(par, "bage"), value_of(par, "agemin"));
  EXPECT_EQ(value_of(par, "fage"), value_of(par, "agemax"));
  int bd, bm, by, ed, em, ey;
  ASSERT_EQ(std::sscanf(value_of(par, "begin-prev-date").c_str(), "%d/%d/%d", &bd, &bm, &by), 3);
  ASSERT_EQ(std::sscanf(value_of(par, "end-prev-date").c_str(), "%d/%d/%d", &ed, &em, &ey), 3);
  // Day and month count from zero, so 1/7/1995 is 1995.5. An interview below counts as month / 12
  // + year, so one in 07/1995 is about 1995.583, the same as 1/8/1995; the end date must reach
  // past the last interview's month.
  const double beg = (bm - 1) / 12.0 + by + (bd - 1) / 365.0;
  const double end = (em - 1) / 12.0 + ey + (ed - 1) / 365.0;
  EXPECT_EQ(by, 1995);
  std::istringstream data(slurp(dir.path() + "/ex.txt"));
  double youngest = 1e9, oldest = -1e9;
  for (std::string line; std::getline(data, line);) {
    DataLine d;
    ASSERT_EQ(parse_line(line, 1, 4, &d), "");
    for (int w = 1; w <= 4; ++w) {
      if (d.interview[w].unknown()) continue;
      const double date = d.interview[w].month / 12.0 + d.interview[w].year;
      EXPECT_LE(beg, date);
      EXPECT_LE(date, end);
      // Statuses above 2 are deaths here. Their dates must lie within the period, but they do not
      // count towards the age range.
      if (d.status[w] > 2) continue;
      const double age = (d.interview[w].index() - d.birth.index()) / 12.0;
      youngest = std::min(youngest, age);
      oldest = std::max(oldest, age);
    }
  }
  // Together the four bounds fix agemin as the youngest age rounded down and agemax as the oldest
  // rounded up: 50.25 gives 50, and 101.5 gives 102.
  EXPECT_LE(agemin, youngest);
  EXPECT_GT(agemin + 1, youngest);
  EXPECT_GE(agemax, oldest);
  EXPECT_LT(agemax - 1, oldest);
}

}  // namespace
}  // namespace movra::sim
