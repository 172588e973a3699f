/*
 * Feeds parameter files, written out as text, through the three reading stages and compares the
 * resulting records, the console, the log, the "o" copy and the result parameter file with exact
 * expectations. Most cases start from one complete file of 31 lines and change a single spot, so
 * the line named in a message can be worked out from the file's fixed layout. Stage 1 has to
 * succeed before stage 2, which needs its term count, and stage 2 before stage 3. Tests that run
 * several cases call reset() between them, because the streams, records and captured output belong
 * to the fixture. Output files are closed before they are read back.
 */
#include "config/parameter_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/textio.h"
#include "par_test_util.h"

namespace movra {
namespace {

// The run of the overview: 2 live states, 1 death state, model V1
// (ncovmodel = 3): 4 parameter lines 12, 13, 21, 23, npar = 12.
// Lines: 1 comment, 2-3 header, 4 comment, 5-8 parameters, 9 comment,
// 10-13 scales, 14 comment, 15-26 covariance, 27.. trailing lines.
const char* kHeader =
    "# Overview run\n"
    "title=ov datafile=ov.txt lastobs=50 firstpass=1 lastpass=3\n"
    "ftol=1e-08 stepm=12 ncovcol=2 nlstate=2 ndeath=1 maxwav=3 mle=1 weight=0 model=V1\n";
const char* kParams =
    "# parameters\n"
    "12 -1.5 0.01 0.2\n"
    "13 -2.5 0.02 0.3\n"
    "21 -3.5 0.03 0.4\n"
    "23 -4.5 0.04 0.5\n";
// These differ from one another too. The texts "13 0.2 0.02" and "21 0.3" occur only here in the
// whole file, which lets replace_once() aim at the scales although the parameter block has the
// same labels.
const char* kScales =
    "# scales\n"
    "12 0.1 0.01 0.001\n"
    "13 0.2 0.02 0.002\n"
    "21 0.3 0.03 0.003\n"
    "23 0.4 0.04 0.004\n";
const char* kTrailing =
    "agemin=70 agemax=100 bage=50 fage=100 estepm=0\n"
    "begin-prev-date=1/1/1984 end-prev-date=1/7/1984 mov_average=0\n"
    "pop_based=0\n"
    "prevforecast=0 starting-proj-date=1/1/1989 final-proj-date=1/1/1992 mobil_average=0\n"
    "popforecast=0 popfile=pyram.txt popfiledate=1/1/1989 last-popfiledate=1/1/1992\n";

// The covariance block of `npar` lines: element [i][j] is i + j/100.
std::string cov_block(int npar) {
  std::string t = "# covariance\n";
  for (int i = 1; i <= npar; ++i) {
    // Labels run from 101 to 112. Other tests label their rows 121, 122 or 1, 2, 3 and are read as
    // well, so the rows count by position and not by this number.
    t += spf("%d", 100 + i);
    // Only the lower triangle is written: row 3 is "103 3.01 3.02 3.03". The two decimals name the
    // column without ambiguity up to 99 columns, and %g prints these short values in full.
    for (int j = 1; j <= i; ++j) t += spf(" %g", i + j / 100.0);
    t += "\n";
  }
  return t;
}

// The blocks must follow each other in the order in which the stages read them. The pieces have 3,
// 5, 5, 13 and 5 lines, 31 in all.
std::string overview() {
  return std::string(kHeader) + kParams + kScales + cov_block(12) + kTrailing;
}

// Changes only the first match. A text that is not found is recorded as a failure and the input
// comes back unchanged, so a misspelt table entry cannot pass as a test of the intact file. EXPECT
// is used because the fatal ASSERT macros work only in functions returning void.
std::string replace_once(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(ParFileTest, EchoesEachBlockToTheConsoleTheLogAndTheCopy) {
  // This string is later used as a format with one argument, so the %d after mle= has to be its
  // only conversion. One live and one death state without covariates give one transition with two
  // terms, hence npar = 2.
  const std::string file =
      "# first comment\n"
      "title=tiny datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=0 nlstate=1 ndeath=1 maxwav=2 mle=%d weight=1 model=.\n"
      "# parameters\n"
      "12 -2.5 0.03\n"
      "# scales\n"
      "12 1e-2 2.5e-4\n"
      "# covariance\n"
      "121 0.25\n"
      "122 -0.0125 0.0004\n";
  // The echo is rebuilt from the values read and is no copy of the input: 1e-8 becomes
  // 1.000000e-08, and the model moves to a line of its own.
  const std::string head =
      "title=tiny datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1.000000e-08 stepm=1 ncovcol=0 nlstate=1 ndeath=1 maxwav=2 mle=%d weight=1\n"
      "model=.\n";
  // Each block has its own echo format: six decimals here, exponent form with six decimals for the
  // scales, and exponent form with five for the covariances.
  const std::string params = "12 -2.500000 0.030000\n";
  const std::string scales = "12 1.000000e-02 2.500000e-04\n";
  const std::string covs = "121 2.50000e-01\n122 -1.25000e-02 4.00000e-04\n";
  // The parameter and covariance blocks reach the console only when mle = 1.
  struct Case {
    int mle;
    std::string console;
  };
  // On the console each comment is followed by an empty line, which the log and the copy do not
  // have. With mle=0 the scales still appear, but the parameters, the covariances and the closing
  // empty line do not.
  const Case kCases[] = {
      {1, "# first comment\n\n" + head + "# parameters\n\n" + params + "# scales\n\n" + scales +
              "# covariance\n\n" + covs + "\n"},
      {0,
       "# first comment\n\n" + head + "# parameters\n\n# scales\n\n" + scales + "# covariance\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mle);
    // Without this the second case would compare its console and log with the output of both
    // cases.
    reset();
    ASSERT_TRUE(blocks(spf(file.c_str(), c.mle)).is_ok()) << out;
    // The copy may still be buffered, so it is closed before its content is compared.
    close_all();
    const std::string h = spf(head.c_str(), c.mle);
    EXPECT_EQ(out, spf(c.console.c_str(), c.mle));
    EXPECT_EQ(slurp("orrun1.txt"), "# first comment\n" + h + "# parameters\n" + params +
                                       "# scales\n" + scales + "# covariance\n" + covs);
    // The log does not depend on mle. It differs from the copy only by the empty line that ends
    // the covariance block.
    EXPECT_EQ(log(), "# first comment\n" + h + "# parameters\n" + params + "# scales\n" + scales +
                         "# covariance\n" + covs + "\n");
    // Stage 3 has not run, so the result parameter file holds just the line written when it was
    // created.
    EXPECT_EQ(slurp("rrun1.par"), "#Movra version 0.96b, June 2003, KAPE-VELDROMUS \n");
    EXPECT_EQ(par.npar, 2);
    EXPECT_EQ(par.p[1], -2.5);
    EXPECT_EQ(par.delta[2], 2.5e-4);
    // The file gives this covariance once, as the first number of the second row. Reading stores
    // it at [2][1] and mirrors it to [1][2]; indexes start at 1.
    EXPECT_EQ(par.covmat[1][2], -0.0125);
    EXPECT_EQ(par.covmat[2][1], -0.0125);
  }
}

TEST_F(ParFileTest, ReadsTheOverviewModelByPosition) {
  ASSERT_TRUE(blocks(overview()).is_ok()) << out;
  EXPECT_EQ(s.title, "ov");
  EXPECT_EQ(s.datafile, "ov.txt");
  EXPECT_EQ(s.lastobs, 50);
  EXPECT_EQ(s.ftol, 1e-8);
  EXPECT_EQ(s.stepm, 12);
  EXPECT_EQ(s.ncovcol, 2);
  EXPECT_EQ(s.maxwav, 3);
  EXPECT_EQ(s.mle, 1);
  EXPECT_EQ(s.model, "V1");
  EXPECT_EQ(cov.terms.cptcovn, 1);
  // V1 is one term on top of the two that a model always has here, so 2 + 1 = 3 numbers stand on
  // each line, and 4 transitions times 3 give the 12 parameters below.
  EXPECT_EQ(cov.terms.ncovmodel, 3);
  ASSERT_EQ(par.npar, 12);
  // Transition (i, j) line: -(rank + 0.5), rank/100, (rank + 1)/10.
  const int kTrans[4][2] = {{1, 2}, {1, 3}, {2, 1}, {2, 3}};
  // For t = 2 the transition is 2 to 1, and the expected numbers are -3.5, 0.03 and 0.4 with a
  // third scale of 0.003. The two last arguments of param_index are the 3 states and the 3 terms.
  for (int t = 0; t < 4; ++t) {
    const int i = kTrans[t][0], j = kTrans[t][1];
    SCOPED_TRACE(spf("%d%d", i, j));
    // Halves are exact in binary and can be compared for equality; the decimal fractions below get
    // the small tolerance of EXPECT_DOUBLE_EQ.
    EXPECT_EQ(par.p[param_index(i, j, 1, 3, 3)], -(t + 1.5));
    EXPECT_DOUBLE_EQ(par.p[param_index(i, j, 2, 3, 3)], (t + 1) / 100.0);
    EXPECT_DOUBLE_EQ(par.p[param_index(i, j, 3, 3, 3)], (t + 2) / 10.0);
    EXPECT_DOUBLE_EQ(par.delta[param_index(i, j, 3, 3, 3)], (t + 1) / 1000.0);
  }
  // All 144 elements are checked although the file holds only the 78 of the lower triangle, so a
  // missing mirror image is noticed.
  for (int i = 1; i <= 12; ++i)
    for (int j = 1; j <= 12; ++j) {
      // The larger index is the row in the file: both [5][3] and [3][5] must be 5.03.
      const int hi = i > j ? i : j, lo = i > j ? j : i;
      EXPECT_DOUBLE_EQ(par.covmat[i][j], hi + lo / 100.0) << i << "," << j;
    }
  // Comment before the header, the header, 3 comments and 8 block lines.
  EXPECT_EQ(pf.parlinecount, 1 + 1 + 2 + 8);
}

// A label is refused only if both of its digits differ from the expected ones. 13 for 12 shares
// the first digit and passes; 31 for 12 and 12 for 21 share none in place.
TEST_F(ParFileTest, ALabelWithOneWrongDigitPassesAndTwoEndTheRun) {
  // A label 13 where 12 is expected: its numbers are those of 1 -> 2.
  ASSERT_TRUE(blocks(replace_once(overview(), "12 -1.5", "13 -1.5")).is_ok()) << out;
  EXPECT_EQ(par.p[1], -1.5);
  // The second line still fills p[4] onwards, which shows that the wrong label on the first line
  // did not shift or overwrite anything.
  EXPECT_EQ(par.p[4], -2.5);
  close_all();
  // The copy repeats the label as it was found, so 13 appears twice in a row.
  EXPECT_NE(slurp("orrun1.txt").find("13 -1.500000 0.010000 0.200000\n13 -2.500000"),
            std::string::npos);

  struct Case {
    const char* from;
    const char* to;
    const char* message;
  };
  const Case kCases[] = {
      // Counted before it: the first comment, the header, the comment.
      {"12 -1.5", "31 -1.5", "Error in line parameters number 3, 12 instead of 31 \n"},
      // ... and the 4 parameter lines and the comment of the scales.
      {"21 0.3", "12 0.3", "Error in line parameters number 10, 21 instead of 12 \n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.to);
    reset();
    const Status r = blocks(replace_once(overview(), c.from, c.to));
    // Two wrong digits end the run with a fatal exit code, unlike malformed text, which ends it
    // through the exit prompt.
    EXPECT_EQ(r.kind, Status::Kind::kExit);
    EXPECT_EQ(r.code, ExitStatus::kFatal);
    const std::size_t at = out.find("Error in line");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), c.message);
  }
}

TEST_F(ParFileTest, MalformedBlocksStopWithTheFileAndTheLine) {
  const std::string full = overview();
  const std::string cut_cov = full.substr(0, full.find("106 "));  // 5 covariance lines
  struct Case {
    std::string file;
    const char* message;
  };
  const Case kCases[] = {
      {replace_once(full, "13 -2.5", "# a note\n13 -2.5"),
       "run1.par:6: a comment line inside the parameter block, where the line labelled 13 is "
       "expected; comments may stand only before a block\n"},
      {replace_once(full, "13 -2.5 0.02 0.3", "13 -2.5 0.02"),
       "run1.par:6: expected 3 numbers after label 13, found 2\n"},
      {replace_once(full, "13 -2.5 0.02 0.3", "13 -2.5 0.02 0.3 7"),
       "run1.par:6: expected 3 numbers after label 13, found more: '7'\n"},
      {replace_once(full, "13 0.2 0.02", "13 0.2 0.0x2"),
       "run1.par:11: '0.0x2' is not a number (number 2 of 3 after label 13)\n"},
      {replace_once(full, "13 -2.5", "x3 -2.5"),
       "run1.par:6: expected the label 13 of a parameter line (two digits), found 'x3 -2.5 "
       "0.02 0.3'\n"},
      {replace_once(full, "103 3.01 3.02 3.03", "103 3.01 3.02"),
       "run1.par:17: expected 3 numbers on line 3 of the covariance block (label 103), found "
       "2\n"},
      {cut_cov,
       "run1.par:20: the file ends inside the covariance block, where line 6 of 12 is "
       "expected\n"},
      {std::string(kHeader) + "# parameters\n12 -1.5 0.01 0.2\n",
       "run1.par:6: the file ends inside the parameter block, where the line labelled 13 is "
       "expected\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    reset();
    EXPECT_EQ(blocks(c.file).kind, Status::Kind::kExitPrompt);
    const std::size_t at = out.find("run1.par:");
    ASSERT_NE(at, std::string::npos) << out;
    // Comparing everything from the message to the end of the console also proves that nothing is
    // printed after it.
    EXPECT_EQ(out.substr(at), c.message);
    EXPECT_NE(log().find(c.message), std::string::npos);
    // On a line of its own, not after the echo of the line's first numbers.
    EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
    // In the log the header echo always comes first, so a newline must precede the message; a
    // message at the very start is not an option as it is for the console.
    EXPECT_NE(log().find(std::string("\n") + c.message), std::string::npos) << log();
  }
}

TEST_F(ParFileTest, HeaderCases) {
  // Holds the rest of the second header line from nlstate on, so that a case can change the keys
  // before it. Its maxwav=2 is also what makes lastpass=3 invalid in the last case.
  const std::string tail = "nlstate=2 ndeath=1 maxwav=2 mle=0 weight=0 model=V1\n";
  const std::string head = "title=t datafile=d lastobs=5 firstpass=1 lastpass=2\n";
  struct Case {
    const char* name;
    std::string file;
    const char* message;  // nullptr: read
  };
  const Case kCases[] = {
      // The header as the estimation writes it into a result parameter file.
      {"result file form",
       "#Movra\n#Number of iterations = 3, -2 Log likelihood = 12.5 \n" + head +
           "ftol=1.000000e-08 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle= 0 weight=0\n"
           "model=V1\n",
       nullptr},
      {"blank lines and blanks before the header",
       "\n# c\n\n  " + head + "ftol=1e-8 stepm=1 ncovcol=1 " + tail, nullptr},
      {"stops before model",
       head + "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=0 weight=0\n# c\n",
       "run1.par:3: the header is incomplete: expected 'model=', found '# c'"},
      {"misspelt key", head + "ftol=1e-8 step=1 ncovcol=1 " + tail,
       "run1.par:2: the header is incomplete: expected 'stepm=', found 'step=1 ncovcol=1 "
       "nlstate=2 ndeath=1 maxw...'"},
      {"malformed number", "title=t datafile=d lastobs=abc firstpass=1",
       "run1.par:1: the header is incomplete: expected a whole number after 'lastobs=', found "
       "'abc firstpass=1'"},
      {"empty file", "",
       "run1.par:1: the header is incomplete: expected 'title=', found the end "
       "of the file"},
      {"ten states",
       head + "ftol=1e-8 stepm=1 ncovcol=1 nlstate=8 ndeath=2 maxwav=2 mle=0 "
              "weight=0 model=V1\n",
       "run1.par:1: nlstate=8 and ndeath=2 make 10 states; a run needs 2 to 9 states"},
      {"lastpass after maxwav",
       "title=t datafile=d lastobs=5 firstpass=1 lastpass=3\n"
       "ftol=1e-8 stepm=1 ncovcol=1 " +
           tail,
       "run1.par:1: firstpass=1 lastpass=3 maxwav=2: the waves used must satisfy"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reset();
    const Status r = header(c.file);
    // The accepted cases differ only in layout, such as blank lines, a blank after "mle=" or the
    // model on its own line, so one set of expected values serves them all.
    if (c.message == nullptr) {
      ASSERT_TRUE(r.is_ok()) << out;
      EXPECT_EQ(s.title, "t");
      EXPECT_EQ(s.lastpass, 2);
      EXPECT_EQ(s.mle, 0);
      EXPECT_EQ(s.model, "V1");
      EXPECT_TRUE(s.model_read);
    } else {
      EXPECT_EQ(r.kind, Status::Kind::kExitPrompt);
      // A search and not a comparison, because some table entries hold only the beginning of the
      // message.
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }
  }
}

TEST_F(ParFileTest, LongLinesAreReadWhole) {
  const std::string comment = "# " + std::string(300, 'c') + "\n";
  const std::string title(300, 't');
  std::string longmodel = "V1";
  for (int k = 2; k <= 80; ++k) longmodel += spf("+V%d", k);  // 310 characters
  // Makes sure that the model really exceeds 255 characters; otherwise the test would pass without
  // trying a long line.
  ASSERT_GT(longmodel.size(), 255u);
  const std::string file = comment + "title=" + title +
                           " datafile=d lastobs=5 firstpass=1 lastpass=2\nftol=1e-8 stepm=1 "
                           "ncovcol=80 nlstate=2 ndeath=1 maxwav=2 mle=0 weight=0 model=" +
                           longmodel + "\n" + comment;
  ASSERT_TRUE(header(file).is_ok()) << out;
  EXPECT_EQ(s.title, title);
  EXPECT_EQ(s.model, longmodel);
  EXPECT_EQ(cov.terms.cptcovn, 80);
  // Two comments and the header, which counts once although it spans two lines.
  EXPECT_EQ(pf.parlinecount, 3);
  close_all();
  const std::string o = slurp("orrun1.txt");
  EXPECT_EQ(o.substr(0, comment.size()), comment);
  // The comment after the model is taken in by the header stage too, so it has reached the copy
  // although no block was read.
  EXPECT_EQ(o.substr(o.size() - comment.size()), comment);
  EXPECT_EQ(out.substr(0, comment.size() + 1), comment + "\n");
}

TEST_F(ParFileTest, TrailingLinesAdjustTheStepAndTheTableAges) {
  struct Case {
    const char* line;
    double bage, fage;
    int estepm;
  };
  // stepm = 12 in the overview header.
  const Case kCases[] = {
      {"agemin=70 agemax=100 bage=50 fage=90 estepm=0", 50, 90, 12},
      {"agemin=70 agemax=100 bage=50 fage=90 estepm=6", 50, 90, 12},
      {"agemin=70 agemax=100 bage=50 fage=90 estepm=24", 50, 90, 24},
      {"agemin=70 agemax=100 bage=50 fage=0 estepm=12", 70, 100, 12},
      {"agemin=70 agemax=100 bage=50 fage=2 estepm=12", 70, 100, 12},
      {"agemin=70 agemax=100 bage=3 fage=3 estepm=-5", 3, 3, 12},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    reset();
    const std::string file =
        replace_once(overview(), "agemin=70 agemax=100 bage=50 fage=100 estepm=0", c.line);
    ASSERT_TRUE(all(file).is_ok()) << out;
    EXPECT_EQ(s.agemin, 70);
    EXPECT_EQ(s.agemax, 100);
    EXPECT_EQ(s.bage, c.bage);
    EXPECT_EQ(s.fage, c.fage);
    EXPECT_EQ(s.estepm, c.estepm);
    EXPECT_TRUE(s.ages_read);
  }
}

TEST_F(ParFileTest, TrailingLinesAreEchoedAndGiveThePrevalencePeriod) {
  const std::string file = replace_once(overview(), "agemin=", "# ages of the tables\nagemin=");
  ASSERT_TRUE(blocks(file).is_ok()) << out;
  // The stages are called separately to mark this point: whatever the console holds beyond it
  // comes from stage 3.
  const std::size_t before = console().size();
  ASSERT_TRUE(read_trailing_lines(pf, ficparo, ficres, sink(), s).is_ok());
  const std::string trailing = console().substr(before);
  EXPECT_EQ(s.prevdatebeg, 1984);
  // The first of July is six whole months into the year: 1984 + 6/12.
  EXPECT_DOUBLE_EQ(s.prevdateend, 1984.5);
  EXPECT_EQ(s.end_prev.month, 7);
  EXPECT_EQ(s.popfile, "pyram.txt");
  EXPECT_EQ(s.final_proj.year, 1992);
  close_all();
  const char* dates = "begin-prev-date=1/1/1984 end-prev-date=1/7/1984 mov_average=0\n";
  const char* forecast =
      "prevforecast=0 starting-proj-date=1/1/1989 final-proj-date=1/1/1992 mobil_average=0\n";
  // The adjusted estepm is written, not the 0 of the input, so a run on the result file starts
  // from the value that was used.
  const std::string ages = "agemin=70 agemax=100 bage=50 fage=100 estepm=12\n";
  const std::string pop =
      "popforecast=0 popfile=pyram.txt popfiledate=1/1/1989 last-popfiledate=1/1/1992\n";
  // Only the comment, the prevalence period and the projection line reach the console; the ages,
  // pop_based and the population line go to the files alone.
  EXPECT_EQ(trailing, std::string("# ages of the tables\n\n") + dates + forecast);
  // The result file has its own heading above the ages, while the user's comment is kept only in
  // the copy.
  EXPECT_EQ(slurp("rrun1.par"),
            "#Movra version 0.96b, June 2003, KAPE-VELDROMUS \n"
            "# agemin agemax for life expectancy, bage fage (if mle==0 ie no data nor Max "
            "likelihood).\n" +
                ages + dates + "pop_based=0\n" + forecast + pop);
  const std::string o = slurp("orrun1.txt");
  EXPECT_EQ(o.substr(o.find("# ages")),
            "# ages of the tables\n" + ages + dates + "pop_based=0\n" + forecast + pop);
  // The log gets the comment of the header's stage, not those of this one.
  const std::string log_text = log();
  const std::string tail = std::string(dates) + forecast;
  EXPECT_EQ(log_text.substr(log_text.size() - tail.size()), tail);
  EXPECT_EQ(log_text.find("# ages"), std::string::npos);
}

TEST_F(ParFileTest, MissingOrIncompleteTrailingLinesStopTheRun) {
  const std::string full = overview();
  const std::string blocks_only = full.substr(0, full.find("agemin="));
  struct Case {
    std::string file;
    const char* message;
  };
  const Case kCases[] = {
      {blocks_only,
       "run1.par:27: the file ends before the table ages (agemin= agemax= bage= fage= estepm=) "
       "line\n"},
      {replace_once(full, "bage=50 fage=100 estepm=0", "bage="),
       "run1.par:28: the table ages (agemin= agemax= bage= fage= estepm=) line is incomplete: "
       "expected a number after 'bage=', found 'begin-prev-date=1/1/1984 end-prev-date=1...'"
       "\n"},
      {replace_once(full, "end-prev-date=1/7/1984", "end-prev-date=1/7"),
       "run1.par:28: the prevalence period (begin-prev-date= end-prev-date= mov_average=) line "
       "is incomplete: expected '/', found ' mov_average=0'\n"},
      {full.substr(0, full.find("popforecast=")),
       "run1.par:31: the file ends before the population forecast (popforecast= popfile= "
       "popfiledate= last-popfiledate=) line\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    reset();
    EXPECT_EQ(all(c.file).kind, Status::Kind::kExitPrompt);
    const std::size_t at = out.find("run1.par:");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.substr(at), c.message);
  }
}

// Values of the right shape but of absurd size, or wrong in a way the reading
// does not see, stop the run at their line before anything is sized or
// computed from them.
TEST_F(ParFileTest, ImplausibleValuesStopTheRunNamingTheLine) {
  const char* ages = "agemin=70 agemax=100 bage=50 fage=100 estepm=0";
  const char* period = "begin-prev-date=1/1/1984 end-prev-date=1/7/1984 mov_average=0";
  const char* forecast =
      "prevforecast=0 starting-proj-date=1/1/1989 final-proj-date=1/1/1992 mobil_average=0";
  // Ends before last-popfiledate, which therefore stays in the file after the replacement.
  const char* pop = "popforecast=0 popfile=pyram.txt popfiledate=1/1/1989";
  struct Case {
    const char* from;
    const char* to;
    const char* message;  // after "run1.par:"
  };
  const Case kCases[] = {
      {"nlstate=2 ndeath=1", "nlstate=2147483647 ndeath=1",
       "2: nlstate=2147483647 and ndeath=1 make 2147483648 states; a run needs 2 to 9 states"},
      {"nlstate=2 ndeath=1", "nlstate=2 ndeath=2147483647",
       "2: nlstate=2 and ndeath=2147483647 make 2147483649 states"},
      {"maxwav=3", "maxwav=2147483647", "2: expected maxwav=1..1000, found maxwav=2147483647"},
      {"ncovcol=2", "ncovcol=2147483647", "2: expected ncovcol=0..1000, found ncovcol=2147483647"},
      {"stepm=12", "stepm=1000000",
       "2: expected stepm=1..120 (months, at most ten years), found stepm=1000000"},
      {"stepm=12", "stepm=2147483647", "2: expected stepm=1..120"},
      {"mle=1", "mle=6",
       "2: expected mle=5 or less (-1 template, 0 no estimation, 1..5 estimation), found mle=6"},
      {"ftol=1e-08", "ftol=-1",
       "2: expected ftol between 0 and 1 (a relative tolerance), found "
       "ftol=-1"},
      {ages, "agemin=100 agemax=70 bage=50 fage=100 estepm=0",
       "27: expected 0 <= agemin <= agemax <= 150, found agemin=100 agemax=70"},
      {ages, "agemin=-1 agemax=70 bage=50 fage=100 estepm=0",
       "27: expected 0 <= agemin <= agemax <= 150, found agemin=-1 agemax=70"},
      {ages, "agemin=70 agemax=1e6 bage=50 fage=100 estepm=0",
       "27: expected 0 <= agemin <= agemax <= 150, found agemin=70 agemax=1e+06"},
      {ages, "agemin=70 agemax=100 bage=50 fage=3 estepm=0",
       "27: expected 0 <= bage <= fage <= 150, found bage=50 fage=3"},
      {ages, "agemin=70 agemax=100 bage=50 fage=100 estepm=1000000000",
       "27: expected estepm=0..1560 (months), found estepm=1000000000"},
      {period, "begin-prev-date=32/1/1984 end-prev-date=1/7/1984 mov_average=0",
       "28: expected begin-prev-date=day/month/year with day 1-31, month 1-12 and year 1000-3000, "
       "found begin-prev-date=32/1/1984"},
      {period, "begin-prev-date=1/1/1984 end-prev-date=1/13/1984 mov_average=0",
       "28: expected end-prev-date=day/month/year with day 1-31, month 1-12 and year 1000-3000, "
       "found end-prev-date=1/13/1984"},
      {period, "begin-prev-date=0/0/0 end-prev-date=1/7/1984 mov_average=0",
       "28: expected begin-prev-date=day/month/year"},
      {period, "begin-prev-date=1/1/1984 end-prev-date=1/7/1984 mov_average=2",
       "28: expected mov_average=0, 1, 3, 5 or 7, found mov_average=2"},
      {forecast,
       "prevforecast=1 starting-proj-date=1/1/1989 final-proj-date=1/1/1000000 mobil_average=0",
       "30: expected final-proj-date=day/month/year with day 1-31, month 1-12 and year 1000-3000, "
       "found final-proj-date=1/1/1e+06"},
      {pop, "popforecast=1 popfile=pyram.txt popfiledate=1/1/0",
       "31: expected popfiledate=day/month/year"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.to);
    reset();
    EXPECT_EQ(all(replace_once(overview(), c.from, c.to)).kind, Status::Kind::kExitPrompt);
    const std::string message = std::string("run1.par:") + c.message;
    EXPECT_NE(out.find(message), std::string::npos) << out;
    EXPECT_NE(log().find(message), std::string::npos);
  }
  // Dates of a forecast that is not asked for are not read.
  reset();
  // prevforecast stays 0 here, so the day, month and year 0 must not stop the run, whereas the
  // same date is refused for the prevalence period.
  EXPECT_TRUE(
      all(replace_once(overview(), "starting-proj-date=1/1/1989", "starting-proj-date=0/0/0"))
          .is_ok())
      << out;
}

// Months count as twelfths and days as 1/365, both from zero: day 366 of January gives 1984 +
// 365/365 = 1985, even though 1984 is a leap year.
TEST(DecimalYear, CountsMonthsAndDays) {
  EXPECT_EQ(decimal_year({1, 1, 1984}), 1984);
  EXPECT_DOUBLE_EQ(decimal_year({1, 7, 1984}), 1984.5);
  EXPECT_DOUBLE_EQ(decimal_year({366, 1, 1984}), 1985);
}

// The estimation's report into the result parameter file: the iterations
// line, the run line with "mle= 0", the parameters ("%f "), the scales
// (" %.5e") and the covariance block ("%3d" and " %.5e").
void write_estimation_report(File& res, const Settings& s, int ncovmodel, const Parameters& par) {
  // Starts with "#", so the next run passes over it as a comment before the header.
  res.pf("#Number of iterations = %d, -2 Log likelihood = %.12f \n", 7, 1234.5);
  // mle is written as a literal 0 whatever the run used, so a run on this file takes the values
  // without estimating again unless the user changes it.
  res.pf(
      "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d\nftol=%e stepm=%d ncovcol=%d "
      "nlstate=%d ndeath=%d maxwav=%d mle= 0 weight=%d\nmodel=%s\n",
      s.title.c_str(), s.datafile.c_str(), s.lastobs, s.firstpass, s.lastpass, s.ftol, s.stepm,
      s.ncovcol, s.nlstate, s.ndeath, s.maxwav, s.use_weights, s.model.c_str());
  res.pf("# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n");
  const int ns = s.nstates();
  // The reader goes by position, so the transitions must come out in its order: for 2 live states
  // and 3 states in all, 12, 13, 21, 23, leaving out i = j.
  for (int i = 1; i <= s.nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      res.pf("%1d%1d ", i, j);
      // Six decimals are enough for the test values to come back unchanged; a parameter of 1e-7
      // would be written as zero.
      for (int k = 1; k <= ncovmodel; ++k)
        res.pf("%f ", par.p[param_index(i, j, k, ns, ncovmodel)]);
      res.pf("\n");
    }
  res.pf("# Scales (for hessian or gradient estimation)\n");
  for (int i = 1; i <= s.nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      res.pf("%1d%1d", i, j);
      for (int k = 1; k <= ncovmodel; ++k)
        res.pf(" %.5e", par.delta[param_index(i, j, k, ns, ncovmodel)]);
      res.pf("\n");
    }
  // Several comment lines in a row may stand before a block, and the reader has to skip them all.
  res.pf(
      "# Covariance matrix \n# 121 Var(a12)\n# 122 Cov(b12,a12) Var(b12)\n#   ...\n# 232 "
      "Cov(b23,a12)  Cov(b23,b12) ... Var (b23)\n");
  for (int i = 1; i <= par.npar; ++i) {
    // Labels below 100 get leading blanks, which the reader has to accept.
    res.pf("%3d", i);
    for (int j = 1; j <= i; ++j) res.pf(" %.5e", par.covmat[i][j]);
    res.pf("\n");
  }
}

TEST_F(ParFileTest, AResultParameterFileReadsBackWithTheSameValues) {
  // First run: read the parameter file, report as the estimation does, then
  // the trailing lines.
  ASSERT_TRUE(blocks(overview()).is_ok()) << out;
  // A parameter without a variance: its row and column are written NaNq.
  for (int j = 1; j <= par.npar; ++j)
    par.covmat[2][j] = par.covmat[j][2] = std::numeric_limits<double>::quiet_NaN();
  // The report has to come before stage 3 writes its lines, since the result file is read back in
  // the same order: header, blocks, trailing lines.
  write_estimation_report(ficres, s, cov.terms.ncovmodel, par);
  ASSERT_TRUE(read_trailing_lines(pf, ficparo, ficres, sink(), s).is_ok());
  close_all();
  // The first run's values are put aside here because reset() clears both records.
  const Settings first = s;
  const Parameters p1 = std::move(par);

  // Second run on the result parameter file.
  reset();
  // The stages are spelled out below since header() would write and open run1.par, while this run
  // has to read the result file under its own name.
  ASSERT_EQ(split_names("rrun1.par", dir_, &names), SplitStatus::kOk);
  Status r = open_parameter_file(names, pf, ficparo, sink());
  if (r.is_ok()) r = read_parameter_header(pf, ficparo, sink(), s);
  count_model_terms(s, cov.terms);
  if (r.is_ok()) r = read_parameter_blocks(s, cov.terms.ncovmodel, pf, ficparo, sink(), par);
  if (r.is_ok()) r = create_result_parameter_file(names, ficres, sink());
  if (r.is_ok()) r = read_trailing_lines(pf, ficparo, ficres, sink(), s);
  ASSERT_TRUE(r.is_ok()) << console();

  EXPECT_EQ(s.title, first.title);
  EXPECT_EQ(s.datafile, first.datafile);
  EXPECT_EQ(s.lastobs, first.lastobs);
  // Equality can be exact because 1.000000e-08 reads back as the same double as 1e-08.
  EXPECT_EQ(s.ftol, first.ftol);
  EXPECT_EQ(s.stepm, first.stepm);
  EXPECT_EQ(s.nlstate, first.nlstate);
  // The first run had mle=1; the 0 comes from the report.
  EXPECT_EQ(s.mle, 0);
  EXPECT_EQ(s.model, first.model);
  ASSERT_EQ(par.npar, p1.npar);
  for (int i = 1; i <= par.npar; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(par.p[i], p1.p[i]);
    EXPECT_EQ(par.delta[i], p1.delta[i]);
    for (int j = 1; j <= par.npar; ++j) {
      // A NaN is unequal even to itself, so row and column 2, 23 of the 144 elements, need isnan.
      if (i == 2 || j == 2)
        EXPECT_TRUE(std::isnan(par.covmat[i][j])) << j;
      else
        EXPECT_EQ(par.covmat[i][j], p1.covmat[i][j]) << j;
    }
  }
  EXPECT_EQ(s.agemin, first.agemin);
  EXPECT_EQ(s.fage, first.fage);
  EXPECT_EQ(s.estepm, first.estepm);
  EXPECT_EQ(s.prevdateend, first.prevdateend);
  EXPECT_EQ(s.popfile, first.popfile);
  EXPECT_EQ(s.final_proj.year, first.final_proj.year);
}

TEST_F(ParFileTest, ZeroScalesWithoutAFitAreSaidToLeaveTheStandardErrorsMissing) {
  // With mle=0 the derived tables differentiate with the scales as steps:
  // scales of 0 gave NaN standard errors without a word.
  const std::string zero_scales =
      replace_once(replace_once(overview(), "mle=1", "mle=0"),
                   "12 0.1 0.01 0.001\n13 0.2 0.02 0.002\n", "12 0 0 0\n13 0 0 0\n");
  ASSERT_TRUE(blocks(zero_scales).is_ok()) << out;
  EXPECT_NE(console().find("Warning: 6 of the 12 scales of "), std::string::npos) << console();
  EXPECT_NE(console().find(" are 0 (mle=0): the derived tables take their derivatives by "
                           "differences with the scales as steps"),
            std::string::npos);
  // The same mle=0 with the usual scales must stay silent, which ties the warning to the zeros and
  // not to the missing fit.
  reset();
  ASSERT_TRUE(blocks(replace_once(overview(), "mle=1", "mle=0")).is_ok()) << out;
  EXPECT_EQ(console().find("Warning:"), std::string::npos);
}

TEST_F(ParFileTest, MissingFilesAreReportedOnTheConsoleAndInTheLog) {
  // The fixture creates the directory but no run1.par, so the first attempt fails at the input
  // file.
  const Status r = open_parameter_file(names, pf, ficparo, sink());
  EXPECT_EQ(r.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(console(), "Problem with optionfile run1.par\n");

  write_file("run1.par", overview());
  // A directory with the copy's name cannot be opened for writing, and unlike a write-protected
  // file it stops a privileged user as well.
  ASSERT_EQ(mkdir("orrun1.txt", 0755), 0);  // the copy cannot be created
  const Status r2 = open_parameter_file(names, pf, ficparo, sink());
  EXPECT_EQ(r2.kind, Status::Kind::kExitPrompt);
  // There is no reset in between, so the second message follows the first.
  EXPECT_EQ(console(),
            "Problem with optionfile run1.par\nProblem with Output resultfile: orrun1.txt\n");
  EXPECT_EQ(log(),
            "Problem with optionfile run1.par\nProblem with Output resultfile: orrun1.txt\n");
}

TEST_F(ParFileTest, TheResultParameterFileIsCreatedApartFromTheReader) {
  // Reading the blocks writes nothing but the echoes: no result file yet.
  ASSERT_TRUE(header(overview()).is_ok()) << out;
  // Called directly because blocks() would go on to create the result file, whose absence is
  // checked next.
  ASSERT_TRUE(read_parameter_blocks(s, cov.terms.ncovmodel, pf, ficparo, sink(), par).is_ok());
  EXPECT_FALSE(std::filesystem::exists("rrun1.par"));

  // A result file that cannot be created: console only, exit prompt.
  ASSERT_EQ(mkdir("rrun1.par", 0755), 0);
  // Both sizes are taken after the block echoes, so that only the failed creation is measured: one
  // message on the console and no change in the log.
  const std::size_t before = console().size();
  const std::size_t log_before = log().size();
  const Status r = create_result_parameter_file(names, ficres, sink());
  EXPECT_EQ(r.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(console().substr(before), "Problem writing new parameter file: rrun1.par\n");
  EXPECT_EQ(log().size(), log_before);
  EXPECT_FALSE(ficres.is_open());
}

}  // namespace
}  // namespace movra
