// Whole runs on the golden inputs with one value made implausible: each run
// stops through the exit prompt with the failure status, the value's file and
// line on the console and in the log, and writes no result table. The whole
// parameter file is read before the data, so that a faulty trailing line
// stops the run before anything is fitted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

using BadInputRun = ScratchDirTest;

TEST_F(BadInputRun, AnImplausibleValueStopsTheRunAtItsLine) {
  const std::string par = read_binary(kGoldenDir + "/golden.par");
  const std::string data = read_binary(kGoldenDir + "/golden.txt");
  // Must match the third line of golden.txt character for character, since the data cases find it
  // by searching for this text.
  const std::string line3 = "3 1 1 09/1909 99/9999 01/1990 1 03/1992 2 02/1994 2";
  struct Case {
    const char* name;
    std::string par, data;
    // Looked for as a substring, so it may be just the start of the program's message; where it
    // ends in a newline, nothing may follow it on that line.
    std::string message;
  };
  // Each case alters one of the two files and passes the other through unchanged, so the reported
  // file name and line can come only from that change. The nlstate case sits at the edge of int:
  // 2147483647 + 1 is 2147483648, which a 32-bit int cannot hold, so the message proves that the
  // sum was made without wrapping. In the fage case the zero is replaced by a capital letter O.
  const Case kCases[] = {
      {"an interview month of ten digits", par,
       replaced(data, line3, "3 1 1 09/1909 99/9999 0299999999/1990 1 03/1992 2 02/1994 2"),
       "golden.txt:3: expected the interview date of wave 1 as month/year with a month 1-12 or 99 "
       "and a year 1000-3000 or 9999, found '0299999999/1990'\n"},
      {"a year in the millions", par,
       replaced(data, line3, "3 1 1 09/1909 99/9999 01/1990000 1 03/1992 2 02/1994 2"),
       "golden.txt:3: expected the interview date of wave 1"},
      {"a status that is no number", par,
       replaced(data, line3, "3 1 1 09/1909 99/9999 01/1990 1 03/1992 x 02/1994 2"),
       "golden.txt:3: expected a number as the status of wave 2, found 'x'\n"},
      {"a birth after the interview", par,
       replaced(data, line3, "3 1 1 09/1991 99/9999 01/1990 1 03/1992 2 02/1994 2"),
       "golden.txt:3: expected an interview at an age of 0 to 150 years, found birth 09/1991"},
      {"stepm of a million months", replaced(par, "stepm=12", "stepm=1000000"), data,
       "golden.par:4: expected stepm=1..120 (months, at most ten years), found stepm=1000000\n"},
      {"nlstate at the top of the int range", replaced(par, "nlstate=2", "nlstate=2147483647"),
       data, "golden.par:4: nlstate=2147483647 and ndeath=1 make 2147483648 states"},
      {"an estepm of a billion months", replaced(par, "estepm=12", "estepm=1000000000"), data,
       "golden.par:30: expected estepm=0..1560 (months), found estepm=1000000000\n"},
      {"bage after fage", replaced(par, "bage=60 fage=90", "bage=90 fage=60"), data,
       "golden.par:30: expected 0 <= bage <= fage <= 150, found bage=90 fage=60\n"},
      {"a typo in fage", replaced(par, "fage=90", "fage=9O"), data,
       "golden.par:30: the table ages (agemin= agemax= bage= fage= estepm=) line is incomplete"},
      {"a month 13 in the prevalence period",
       replaced(par, "end-prev-date=1/7/1994", "end-prev-date=1/13/1994"), data,
       "golden.par:32: expected end-prev-date=day/month/year"},
      {"no death state", replaced(par, "ndeath=1", "ndeath=0"), data,
       "golden.par:4: ndeath=0: at least one death state is needed"},
      {"a forecast that starts after it ends",
       replaced(par, "starting-proj-date=1/1/1995 final-proj-date=1/1/2005",
                "starting-proj-date=1/1/2005 final-proj-date=1/1/1995"),
       data,
       "golden.par:34: starting-proj-date=1/1/2005 is after final-proj-date=1/1/1995: the "
       "forecast would cover no date\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array names its folder, so no log or table left by one case can
    // satisfy or spoil the checks of another.
    const std::string dir = dir_ + "/" + std::to_string(&c - kCases);
    fs::create_directories(dir);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it. Binary mode keeps the bytes as they are.
    std::ofstream(dir + "/golden.par", std::ios::binary) << c.par;
    std::ofstream(dir + "/golden.txt", std::ios::binary) << c.data;
    const int rc = run_movra(dir, "golden.par", dir + "/console.txt");
    EXPECT_EQ(rc, exit_code(ExitStatus::kFailure));
    const std::string console = read_binary(dir + "/console.txt");
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_NE(read_binary(dir + "/golden.log").find(c.message), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/golden/plrgolden.txt"));
    EXPECT_EQ(console.find("Powell iter"), std::string::npos) << console;
  }
}

TEST_F(BadInputRun, ALastobsFarAboveTheLinesGivesTheSameResults) {
  // 2147483647 is the largest 32-bit int, so any loop bound or allocation taken straight from
  // lastobs would overflow or grow huge; the run has to be limited by the lines really present.
  std::ofstream(dir_ + "/golden.par", std::ios::binary)
      << replaced(read_binary(kGoldenDir + "/golden.par"), "lastobs=300", "lastobs=2147483647");
  fs::copy_file(kGoldenDir + "/golden.txt", dir_ + "/golden.txt");
  EXPECT_EQ(run_movra(dir_, "golden.par", dir_ + "/console.txt"), 0)
      << read_binary(dir_ + "/console.txt");
  for (const char* f : {"golden/prgolden.txt", "golden/plrgolden.txt", "golden/ergolden.txt"}) {
    SCOPED_TRACE(f);
    // Compared byte for byte with the tables expected for the unaltered parameter file, so even a
    // change in the last printed digit fails.
    EXPECT_EQ(read_binary(dir_ + "/" + f), read_binary(kGoldenDir + "/expected/" + f));
  }
}

}  // namespace
}  // namespace movra
