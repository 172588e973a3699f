/*
 * Checks the reader that turns a blank-separated data file into the 1-based arrays of a survey,
 * and the number parser whole_number. The tests write a small file into a scratch directory,
 * describe its layout in the settings, read it, and compare the arrays and the exact messages.
 * Three outcomes are told apart: a clean read, a read that succeeds with warnings, and a failure
 * that ends at the exit prompt. The settings must match the file, since the covariate and wave
 * counts decide how many fields a line should have. The last test compares one thread with four.
 */
#include "data/data_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "data_test_util.h"

namespace movra {
namespace {

using testing_data::MemSink;
using testing_data::ScratchDir;

// A line should have 5 + ncovcol + 2 * maxwav - 1 fields: identifier, covariates, weight, two
// dates, then a date and a status per wave. With one covariate and two waves that is 9. Without
// covariates the model is ".", as there is no V1 to name.
Settings layout(const std::string& datafile, int ncovcol, int maxwav, int lastobs) {
  Settings set;
  set.datafile = datafile;
  set.ncovcol = ncovcol;
  set.maxwav = maxwav;
  set.lastobs = lastobs;
  set.model = ncovcol > 0 ? "V1" : ".";
  return set;
}

struct Read {
  Status st;
  std::string out, log;
};

// The survey is the caller's and is filled in place; the messages are copied out because the sink
// ends with this call.
Read read_file(const Settings& set, Survey* d) {
  MemSink mem;
  Read r;
  r.st = read_data_file(set, d, mem.sink());
  r.out = mem.console();
  r.log = mem.log();
  return r;
}

// The cases change one thing at a time about the same line, so the birth, death and first-wave
// checks below hold for all of them. A trailing blank makes the last field empty, which reads as
// 0, while the date before it is still found. A long identifier loses its leading digits:
// 123456789012 becomes 456789012.
TEST(ReadDataFile, CutsEachLineFromItsRightEnd) {
  // Layout: identifier, covariate 1, weight, birth, death, two waves.
  struct Case {
    const char* name;
    const char* line;
    long num;
    double cov1, weight;
    int s1, s2;
    double mint2, anint2;
  };
  const Case kCases[] = {
      {"the reference line", "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2", 7, 1, 1, 1, 2, 5, 2000},
      {"covariate before weight", "8 0 3 03/1920 99/9999 04/1998 1 05/2000 2", 8, 0, 3, 1, 2, 5,
       2000},
      {"a trailing blank turns the last status into 0",
       "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2 ", 7, 1, 1, 1, 0, 5, 2000},
      {"a 12-digit identifier keeps its last 9 digits",
       "123456789012 1 1 03/1920 99/9999 04/1998 1 05/2000 2", 456789012, 1, 1, 1, 2, 5, 2000},
      {"a weight of 2.5 reads as 2", "9 0 2.5 03/1920 99/9999 04/1998 1 05/2000 2", 9, 0, 2, 1, 2,
       5, 2000},
      {"several blanks separate fields", "7  1   1 03/1920  99/9999 04/1998  1 05/2000   2", 7, 1,
       1, 1, 2, 5, 2000},
      {"tabs separate fields as blanks do", "7\t1\t1 \t03/1920\t99/9999\t04/1998\t1\t05/2000\t2", 7,
       1, 1, 1, 2, 5, 2000},
      {"a CRLF line end", "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\r", 7, 1, 1, 1, 2, 5, 2000},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The file holds a single line, so everything is expected at index 1 and lastobs = 10 does not
    // come into play.
    const Settings set = layout(dir.write("d.txt", std::string(c.line) + "\n"), 1, 2, 10);
    Survey d;
    const Read r = read_file(set, &d);
    ASSERT_TRUE(r.st.is_ok()) << r.out;
    ASSERT_EQ(d.imx, 1);
    EXPECT_EQ(d.num[1], c.num);
    EXPECT_EQ(d.covar[1][1], c.cov1);
    EXPECT_EQ(d.weight[1], c.weight);
    EXPECT_EQ(d.birth_month[1], 3);
    EXPECT_EQ(d.birth_year[1], 1920);
    EXPECT_EQ(d.death_month[1], 99);
    EXPECT_EQ(d.death_year[1], 9999);
    EXPECT_EQ(d.mint[1][1], 4);
    EXPECT_EQ(d.anint[1][1], 1998);
    EXPECT_EQ(d.s[1][1], c.s1);
    EXPECT_EQ(d.mint[2][1], c.mint2);
    EXPECT_EQ(d.anint[2][1], c.anint2);
    EXPECT_EQ(d.s[2][1], c.s2);
    EXPECT_EQ(r.out, "");
  }
}

// Two kinds of fault are covered: a wrong number of fields, and nine fields of which one has the
// wrong shape. A missing status can hide behind an extra number, leaving the count at 9; it then
// shows only because field 4, where the birth date belongs, is '1'.
TEST(ReadDataFile, BadLinesStopTheRunNamingTheLine) {
  const std::string good = "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  const std::string layout_text =
      "expected 9 fields (identifier, 1 covariate(s), weight, birth and death month/year, then for "
      "each of the 2 wave(s) an interview month/year and a status)";
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "<file>:"
  };
  const Case kCases[] = {
      {"a truncated line", good + "8 1 1 03/1920 99/9999 04/1998 1\n" + good,
       "2: " + layout_text + ", found 7\n"},
      {"a blank line inside the data", good + "\n" + good,
       "2: blank line inside the data, " + layout_text + "\n"},
      {"a line of blanks inside the data", good + good + "   \n" + good,
       "3: blank line inside the data, " + layout_text + "\n"},
      {"a date without its slash", "7 1 1 03/1920 99/9999 1998 1 05/2000 2\n",
       "1: field 6 is '1998', expected a month/year date\n"},
      {"a missing status shifts a date", "7 1 1 1 03/1920 99/9999 04/1998 05/2000 2\n",
       "1: field 4 is '1', expected a month/year date\n"},
      {"a line of a CSV table", "7,1,1,03/1920,99/9999,04/1998,1,05/2000,2\n",
       "1: " + layout_text +
           ", found 1 (the line holds commas or semicolons: fields are separated by blanks or "
           "tabs; `movra init TABLE.csv` converts a CSV table)\n"},
      {"a short line with tabs", "7\t1\t1\t03/1920\t99/9999\t04/1998\t1\n",
       "1: " + layout_text + ", found 7 (the line holds tabs, read as blanks)\n"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("d.txt", c.text);
    Survey d;
    const Read r = read_file(layout(path, 1, 2, 10), &d);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(r.out, path + ":" + c.message);
    EXPECT_EQ(r.log, path + ":" + c.message);
  }
}

// Fields of the right shape whose text is no number, or whose value is out
// of its range, stop the run at their line.
TEST(ReadDataFile, BadValuesStopTheRunNamingTheLineAndTheField) {
  const std::string good = "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  const char* range = "with a month 1-12 or 99 and a year 1000-3000 or 9999";
  struct Case {
    const char* line;     // line 2
    std::string message;  // after "<file>:2: "
  };
  // Month and year must be in range as whole numbers, so 0299999999 is refused although it starts
  // like a month. The C library's strtod would take nan and 1e308 as numbers, so the reader has to
  // refuse them itself.
  const Case kCases[] = {
      {"7 1 1 03/1920 99/9999 0299999999/1992 1 05/2000 2",
       spf("expected the interview date of wave 1 as month/year %s, found '0299999999/1992'",
           range)},
      {"7 1 1 03/1920 99/9999 04/1998 1 05/2000000 2",
       spf("expected the interview date of wave 2 as month/year %s, found '05/2000000'", range)},
      {"7 1 1 00/1920 99/9999 04/1998 1 05/2000 2",
       spf("expected the date of birth as month/year %s, found '00/1920'", range)},
      {"7 1 1 03/1920 13/2001 04/1998 1 05/2000 2",
       spf("expected the date of death as month/year %s, found '13/2001'", range)},
      {"7 1 1 03/1920 99/9999 04/19x8 1 05/2000 2",
       spf("expected the interview date of wave 1 as month/year %s, found '04/19x8'", range)},
      {"7 1 1 03/1920 99/9999 04/1998 1 05/2000 x",
       "expected a number as the status of wave 2, found 'x'"},
      {"7 1 1 03/1920 99/9999 04/1998 nan 05/2000 2",
       "expected a number as the status of wave 1, found 'nan'"},
      {"7 1 1e308 03/1920 99/9999 04/1998 1 05/2000 2",
       "expected a number as the weight, found '1e308'"},
      {"7 1x 1 03/1920 99/9999 04/1998 1 05/2000 2",
       "expected a number as covariate 1, found '1x'"},
      {"7 1 -2 03/1920 99/9999 04/1998 1 05/2000 2",
       "expected a weight of 1 or more (weights are read as whole numbers), found '-2'"},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const std::string path = dir.write("d.txt", good + c.line + "\n" + good);
    Settings set = layout(path, 1, 2, 10);
    // The check for a weight of 1 or more applies when weights are used, which the -2 case depends
    // on.
    set.use_weights = 1;
    Survey d;
    const Read r = read_file(set, &d);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(r.out, path + ":2: " + c.message + "\n");
    EXPECT_EQ(r.log, r.out);
  }
  // Negative weights are left alone when the weights are not used.
  const Settings unweighted =
      layout(dir.write("d.txt", "7 1 -2 03/1920 99/9999 04/1998 1 05/2000 2\n"), 1, 2, 10);
  // The same -2 is accepted here because layout leaves use_weights at its default.
  Survey d;
  EXPECT_TRUE(read_file(unweighted, &d).st.is_ok());
}

// Sizing the arrays by lastobs would ask for over two billion slots for one person. The upper
// bounds of 1 show that the lines read set the size.
TEST(ReadDataFile, ALastobsFarAboveTheLinesSizesNothingByIt) {
  ScratchDir dir;
  const Settings set =
      layout(dir.write("d.txt", "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n"), 1, 2, 2147483647);
  Survey d;
  const Read r = read_file(set, &d);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  EXPECT_EQ(d.imx, 1);
  EXPECT_EQ(d.num.hi(), 1);
  EXPECT_EQ(d.s.chi(), 1);
}

// Counting from the right, the last 8 of the 10 fields fill the known places, and what is left
// over, "7 1", becomes the identifier and reads as 7. The covariate is then the third field, 0.
// Both lines have the extra field, yet one warning is expected, naming the first.
TEST(ReadDataFile, WarnsOnceAboutLinesWithExtraLeadingFields) {
  // A covariate too many for ncovcol = 1: "7 1" is read as the identifier.
  const std::string extra = "7 1 0 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  ScratchDir dir;
  const std::string path =
      dir.write("d.txt", extra + "8 1 0 1 03/1920 99/9999 04/1998 1 05/2000 2\n");
  Survey d;
  const Read r = read_file(layout(path, 1, 2, 10), &d);
  ASSERT_TRUE(r.st.is_ok());
  EXPECT_EQ(d.imx, 2);
  EXPECT_EQ(d.num[1], 7);
  EXPECT_EQ(d.covar[1][1], 0);
  const std::string msg = path +
                          ":1: warning: 10 fields where 9 are expected (ncovcol=1, maxwav=2); the "
                          "first 2 are read as the identifier, and other lines may be alike\n";
  EXPECT_EQ(r.out, msg);
  EXPECT_EQ(r.log, msg);
}

TEST(ReadDataFile, WarnsWithCountsAboutWhatItAcceptsButChanges) {
  struct Case {
    const char* name;
    std::string text;
    int use_weights;
    std::string warning;  // after the file name
  };
  // Lines a and b differ in the identifier alone, so b does not count as a repeat of a.
  const std::string a = "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  const std::string b = "8 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  const Case kCases[] = {
      {"a repeated line", a + b + a + a, 0,
       ":3: warning: the line repeats line 1 exactly (the same person entered twice?); 2 repeated "
       "line(s) in all, each read as one more person\n"},
      {"fractional weights", a + "9 1 2.5 03/1920 99/9999 04/1998 1 05/2000 2\n", 1,
       ":2: warning: the weight 2.5 has a decimal part, which is dropped (weights are read as "
       "whole numbers); 1 weight(s) in all\n"},
      {"a weight beyond the int range", "9 1 99999999999 03/1920 99/9999 04/1998 1 05/2000 2\n", 1,
       ":1: warning: the weight 99999999999 is read as 2147483647, the largest weight; 1 "
       "weight(s) in all\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" + a, 0,
       ":1: warning: the UTF-8 byte-order mark at the start of the file is skipped\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new directory per case, so the d.txt of one case does not meet that of another.
    ScratchDir dir;
    const std::string path = dir.write("d.txt", c.text);
    Settings set = layout(path, 1, 2, 10);
    set.use_weights = c.use_weights;
    Survey d;
    const Read r = read_file(set, &d);
    ASSERT_TRUE(r.st.is_ok());
    EXPECT_EQ(r.out, path + c.warning);
    EXPECT_EQ(d.num[1], c.text[0] == '9' ? 9 : 7);  // the mark is not in the identifier
  }
  // A weight of 0, or one that reads as 0, is refused: it would count a
  // person for nothing and could make the likelihood 0 x infinity.
  for (const char* w : {"0", "0.5"}) {
    SCOPED_TRACE(w);
    ScratchDir dir;
    const std::string path =
        dir.write("d.txt", a + "9 1 " + w + " 03/1920 99/9999 04/1998 1 05/2000 2\n");
    Settings set = layout(path, 1, 2, 10);
    set.use_weights = 1;
    Survey d;
    const Read r = read_file(set, &d);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(r.out, path +
                         ":2: expected a weight of 1 or more (weights are read as whole "
                         "numbers), found '" +
                         w + "'\n");
  }
}

TEST(ReadDataFile, StopsAtLastobsAndSkipsBlankLinesAtTheEnd) {
  const std::string good = "7 1 1 03/1920 99/9999 04/1998 1 05/2000 2\n";
  struct Case {
    const char* name;
    std::string text;
    int lastobs, imx;
  };
  const Case kCases[] = {
      {"fewer lines than lastobs", good + good, 10, 2},
      {"blank lines at the end", good + good + "\n \n\n", 10, 2},
      {"no line end on the last line", good + "8 1 1 03/1920 99/9999 04/1998 1 05/2000 2", 10, 2},
      {"lines after lastobs are ignored, even bad ones", good + good + "garbage\n\n" + good, 2, 2},
      {"an empty file", "", 10, 0},
  };
  ScratchDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Survey d;
    const Read r = read_file(layout(dir.write("d.txt", c.text), 1, 2, c.lastobs), &d);
    ASSERT_TRUE(r.st.is_ok()) << r.out;
    EXPECT_EQ(d.imx, c.imx);
  }
}

TEST(ReadDataFile, ReadsLongLinesWhole) {
  // 60 waves make lines of more than 500 characters.
  const int maxwav = 60;
  std::string line = "31 1 1 06/1930 99/9999";
  // Month, year and status are computed from the wave number, so the checks below can work them
  // out again. Wave 30 gives 7/1970 with status 1.
  for (int w = 1; w <= maxwav; ++w)
    line += " " + std::to_string(1 + w % 12) + "/" + std::to_string(1940 + w) + " " +
            std::to_string(1 + w % 2);
  // Guards the purpose of the test: if the generated line became shorter, it would no longer prove
  // that long lines are read whole.
  ASSERT_GT(line.size(), 500u);
  ScratchDir dir;
  Survey d;
  const Read r =
      read_file(layout(dir.write("d.txt", line + "\n" + line + "\n"), 1, maxwav, 10), &d);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  ASSERT_EQ(d.imx, 2);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(d.num[i], 31);
    EXPECT_EQ(d.birth_year[i], 1930);
    // The first, a middle and the last wave are enough to show a line that was cut or shifted.
    for (int w : {1, 30, maxwav}) {
      EXPECT_EQ(d.mint[w][i], 1 + w % 12);
      EXPECT_EQ(d.anint[w][i], 1940 + w);
      EXPECT_EQ(d.s[w][i], 1 + w % 2);
    }
  }
}

TEST(ReadDataFile, HoldsManyIndividualsAndCovariateColumns) {
  // 25000 individuals and 10 covariates, with room for one product.
  const int n = 25000, ncov = 10;
  std::string text;
  // Covariate c of individual i is the parity of i + c, so neighbouring rows and columns differ
  // and a shift by one would be seen. For the last individual, covariate 1 is 25001 % 2 = 1 and
  // covariate 10 is 25010 % 2 = 0.
  for (int i = 1; i <= n; ++i) {
    text += std::to_string(i);
    for (int c = 1; c <= ncov; ++c) text += " " + std::to_string((i + c) % 2);
    text += " 1 01/1930 99/9999 01/2000 1 01/2002 2\n";
  }
  ScratchDir dir;
  Settings set = layout(dir.write("d.txt", text), ncov, 2, 30000);
  // Set before the read because the table needs a row for the product V9*V10: 10 data columns + 1
  // = 11 rows, which is the upper bound checked below.
  set.model = "V1+V9*V10";
  Survey d;
  const Read r = read_file(set, &d);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  EXPECT_EQ(d.imx, n);
  EXPECT_EQ(d.covar.rhi(), ncov + 1);
  // Sized by the lines read, not by lastobs.
  EXPECT_EQ(d.covar.chi(), n);
  EXPECT_EQ(d.num[n], n);
  EXPECT_EQ(d.covar[1][n], (n + 1) % 2);
  EXPECT_EQ(d.covar[ncov][n], (n + ncov) % 2);
  EXPECT_EQ(d.s[2][n], 2);
}

// Two ways in which a path can be useless: it does not exist, or it is a directory. The first
// message goes to the console alone, unlike the errors about lines, which also reach the log.
TEST(ReadDataFile, AFileThatCannotBeReadEndsAtTheExitPrompt) {
  Survey d;
  const Read r = read_file(layout("/nonexistent-movra-test/d.txt", 1, 2, 10), &d);
  EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(r.out, "Problem with datafile: /nonexistent-movra-test/d.txt\n");
  EXPECT_EQ(r.log, "");

  ScratchDir dir;
  // Writing a file is how the test gets a path inside the scratch directory; the file is removed
  // again so that mkdir can use the same name. On Linux, opening a directory for reading succeeds
  // and the reads fail, so the reader has to tell this case apart.
  const std::string sub = dir.write("x", "");
  std::remove(sub.c_str());
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  Survey d2;
  const Read r2 = read_file(layout(sub, 1, 2, 10), &d2);
  EXPECT_EQ(r2.st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(r2.out, sub + ": not a regular file (a directory)\n");
}

// Leading blanks and a sign are accepted, and text without digits gives 0. Values beyond the
// 32-bit range stop at its ends instead of wrapping round, which is why a 20-digit number gives
// 2147483647.
TEST(WholeNumber, StopsAtTheFirstCharacterThatIsNotADigit) {
  struct Case {
    const char* text;
    long value;
  };
  const Case kCases[] = {
      {"12", 12},
      {" -3", -3},
      {"+4x", 4},
      {"2.5", 2},
      {"2000 2", 2000},
      {"", 0},
      {"/", 0},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483648L},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(whole_number(c.text), c.value);
  }
}

// 10,000 lines span three blocks of the threads. Whatever the thread
// count, the messages are those of a reading line by line (the warning of
// extra fields only when it comes before the failure, the first failure
// before a later blank line, the warnings of the whole file with their
// first line) and a clean file gives the same arrays.
TEST(ReadDataFile, EveryThreadCountReadsAsLineByLine) {
  // Builds line k with k as its identifier, so no two lines are alike unless a case asks for it.
  // For k = 100 the birth date is 03/1930, as 20 + 100 % 30 = 30, and the last status is 1 + 100 %
  // 3 = 2.
  const auto line = [](int k) {
    return spf("%d %d 1 03/19%02d 99/9999 04/1998 1 05/2000 %d", k, k % 2, 20 + k % 30, 1 + k % 3);
  };
  struct Case {
    const char* name;
    int extra, bad, blank, repeat;  // line numbers (1-based), 0 for none
    const char* messages;   // expected console text
  };
  const Case kCases[] = {
      {"a clean file", 0, 0, 0, 0, ""},
      {"a line repeated in a later block", 0, 0, 0, 9000,
       "d.txt:9000: warning: the line repeats line 100 exactly (the same person entered twice?); "
       "1 repeated line(s) in all, each read as one more person\n"},
      {"extra fields, then a bad line in a later block", 5000, 9001, 0, 0,
       "d.txt:5000: warning: 10 fields where 9 are expected (ncovcol=1, maxwav=2); the first 2 are "
       "read as the identifier, and other lines may be alike\n"
       "d.txt:9001: field 8 is 'x', expected a month/year date\n"},
      {"a bad line first in its block, extra fields after it", 6000, 4097, 0, 0,
       "d.txt:4097: field 8 is 'x', expected a month/year date\n"},
      {"a bad line before a blank line", 0, 7000, 8000, 0,
       "d.txt:7000: field 8 is 'x', expected a month/year date\n"},
      {"a blank line inside the data", 0, 0, 8193, 0,
       "d.txt:8193: blank line inside the data, expected 9 fields (identifier, 1 covariate(s), "
       "weight, birth and death month/year, then for each of the 2 wave(s) an interview "
       "month/year and a status)\n"},
  };
  ScratchDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (int k = 1; k <= 10000; ++k) {
      if (k == c.blank) {
        text += "   \n";
        continue;
      }
      std::string l = line(k == c.repeat ? 100 : k);
      // The added number makes 10 fields, which is worth a warning but does not stop the run.
      if (k == c.extra) l = "77 " + l;
      // The second interview date is field 8, so replacing it keeps the count at 9 and breaks the
      // shape alone.
      if (k == c.bad) l.replace(l.find("05/2000"), 7, "x");
      text += l + "\n";
    }
    const std::string path = dir.write("d.txt", text);
    Settings set = layout(path, 1, 2, 20000);
    Survey one, many;
    MemSink m1, m4;
    // The last argument is the number of threads. Each run has its own survey and sink, so nothing
    // carries over from one to the other.
    const Status s1 = read_data_file(set, &one, m1.sink(), 1);
    const Status s4 = read_data_file(set, &many, m4.sink(), 4);
    EXPECT_EQ(s1.is_ok(), s4.is_ok());
    std::string expected = c.messages;
    // Puts the real path in place of the short name. The path contains "d.txt" itself, so the
    // search goes on after the inserted text; starting again at the same place would find it
    // forever.
    for (std::size_t at = expected.find("d.txt"); at != std::string::npos;
         at = expected.find("d.txt", at + path.size()))
      expected.replace(at, 5, path);
    EXPECT_EQ(m1.console(), expected);
    EXPECT_EQ(m4.console(), expected);
    // After a failure there are no results to compare, just the messages checked above.
    if (!s1.is_ok()) continue;
    ASSERT_EQ(one.imx, many.imx);
    // ASSERT stops at the first difference, so one shifted block does not produce thousands of
    // failure reports.
    for (int i = 1; i <= one.imx; ++i) {
      ASSERT_EQ(many.num[i], one.num[i]) << i;
      ASSERT_EQ(many.covar[1][i], one.covar[1][i]) << i;
      ASSERT_EQ(many.birth_year[i], one.birth_year[i]) << i;
      ASSERT_EQ(many.s[2][i], one.s[2][i]) << i;
    }
  }
}

}  // namespace
}  // namespace movra
