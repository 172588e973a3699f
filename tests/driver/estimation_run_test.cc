// The estimation steps of a run: a small survey estimated with mle = 1, and
// its result parameter file run again as the parameter file (mle = 0); and
// the run's end when a file of the estimation cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/expect_close.h"
#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// -2 log L of a fit started again from its own estimates.
constexpr Tolerance kRefit{.abs = 1e-4};

class EstimationRun : public ScratchDirTest {
 protected:
  // Runs the movra program on dir/name with standard input closed (which
  // also ends an exit prompt) and no gnuplot or viewer on its PATH; returns
  // the exit status, and the console (standard output and error) in *out.
  int run(const std::string& dir, const std::string& name, std::string* out) {
    const std::string console = dir + "/console.txt";
    const int rc = run_movra(dir, name, console);
    *out = slurp(console);
    return rc;
  }
};

// 240 individuals interviewed in June 2000, 2001 and 2002, status sequences
// taken in turn from a fixed list; a death falls in the December after the
// last interview alive.
void write_survey(const std::string& name) {
  const char* kSequences[] = {"111", "112", "122", "113", "121", "211", "222",
                              "223", "221", "111", "13",  "23",  "212", "111"};
  const int nseq = sizeof kSequences / sizeof kSequences[0];
  std::ofstream f(name);
  for (int i = 1; i <= 240; ++i) {
    const char* seq = kSequences[(i * 5) % nseq];
    const int len = static_cast<int>(std::strlen(seq));
    const int birth = 1925 + i % 20;
    std::string death = "99/9999";
    if (seq[len - 1] == '3') death = "12/" + std::to_string(2000 + len - 2);
    f << i << " 1 06/" << birth << " " << death;
    for (int w = 0; w < 3; ++w) f << " 06/" << 2000 + w << " " << (w < len ? seq[w] - '0' : 0);
    f << "\n";
  }
}

const char* kTrailing =
    "agemin=70 agemax=100 bage=50 fage=100 estepm=12\n"
    "begin-prev-date=1/1/2000 end-prev-date=1/1/2003 mov_average=0\n"
    "pop_based=0\n"
    "prevforecast=0 starting-proj-date=1/1/2003 final-proj-date=1/1/2008 mobil_average=0\n"
    "popforecast=0 popfile=pop.txt popfiledate=1/1/2000 last-popfiledate=1/1/2000\n";

// Writes the survey and the parameter file run1.par (mle = 1) into `dir`.
void write_run(const std::string& dir) {
  write_survey(dir + "/survey.txt");
  std::string par =
      "title=small datafile=survey.txt lastobs=240 firstpass=1 lastpass=3\n"
      "ftol=1e-8 stepm=12 ncovcol=0 nlstate=2 ndeath=1 maxwav=3 mle=1 weight=0 model=.\n"
      "12 -2 0\n13 -4 0\n21 -1 0\n23 -3 0\n"
      "12 1e-4 1e-4\n13 1e-4 1e-4\n21 1e-4 1e-4\n23 1e-4 1e-4\n";
  for (int i = 1; i <= 8; ++i) {
    par += std::to_string(i);
    for (int j = 1; j <= i; ++j) par += " 0.";
    par += "\n";
  }
  par += kTrailing;
  std::ofstream(dir + "/run1.par") << par;
}

TEST_F(EstimationRun, EstimatesWritesItsFilesAndReproducesItsLikelihoodWhenFedBack) {
  write_run(dir_);
  std::string out;
  ASSERT_EQ(run(dir_, "run1.par", &out), 0) << out;
  EXPECT_NE(out.find("First Likeli="), std::string::npos);
  EXPECT_NE(out.find("Second Likeli="), std::string::npos);
  const std::string ilk = slurp(dir_ + "/run1/ilkrrun1.txt");
  EXPECT_EQ(ilk.find("#individual(line's_record) s1 s2 wave#"), 0u);
  const std::string pow = slurp(dir_ + "/run1/powrrun1.txt");
  EXPECT_EQ(pow.find("# Powell\n# iter -2*LL p12 p13 p21 p23\n1 "), 0u);

  const std::string res = slurp(dir_ + "/rrun1.par");
  const std::size_t at = res.find("#Number of iterations = ");
  ASSERT_NE(at, std::string::npos) << res;
  const std::size_t eq = res.find("-2 Log likelihood = ", at);
  const double m2ll = std::strtod(res.c_str() + eq + std::strlen("-2 Log likelihood = "), nullptr);
  EXPECT_NE(res.find("mle= 0 weight=0\nmodel=.\n# Parameters"), std::string::npos);
  EXPECT_NE(res.find("# Scales (for hessian or gradient estimation)\n12 "), std::string::npos);
  EXPECT_NE(res.find("# Covariance matrix \n"), std::string::npos);
  EXPECT_NE(res.find("\n  8 "), std::string::npos);

  // The same data from the result parameter file: no estimation, and the
  // likelihood at the estimates printed with six decimals.
  std::filesystem::copy_file(dir_ + "/rrun1.par", dir_ + "/again.par");
  std::string out2;
  ASSERT_EQ(run(dir_, "again.par", &out2), 0) << out2;
  EXPECT_EQ(out2.find("Powell"), std::string::npos);
  EXPECT_EQ(out2.find("Calculation of the hessian"), std::string::npos);
  const std::size_t first = out2.find("First Likeli=");
  ASSERT_NE(first, std::string::npos);
  const double again = std::strtod(out2.c_str() + first + std::strlen("First Likeli="), nullptr);
  EXPECT_GT(m2ll, 100.0);
  EXPECT_CLOSE(again, m2ll, kRefit);
  EXPECT_EQ(slurp(dir_ + "/again/ilkragain.txt").find("#individual"), 0u);
}

// A file of the estimation that cannot be written (a link to /dev/full) is
// removed, reported on the console and in the log, and ends the run with the
// failure status; the result parameter file is checked when it is closed.
TEST_F(EstimationRun, AFileOfTheEstimationThatCannotBeWrittenEndsTheRunWithTheFailureStatus) {
  struct Case {
    const char* path;  // from the parameter file's directory
    const char* name;  // as the message names it
  };
  const Case kCases[] = {
      {"run1/ilkrrun1.txt", "ilkrrun1.txt"},
      {"run1/powrrun1.txt", "powrrun1.txt"},
      {"rrun1.par", "rrun1.par"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string dir = dir_ + "/" + std::to_string(&c - kCases);
    ASSERT_TRUE(std::filesystem::create_directories(dir + "/run1"));
    write_run(dir);
    ASSERT_EQ(symlink("/dev/full", (dir + "/" + c.path).c_str()), 0);
    std::string out;
    EXPECT_EQ(run(dir, "run1.par", &out), exit_code(ExitStatus::kFailure)) << out;
    const std::string says = std::string("Problem writing result file ") + c.name + ": ";
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_NE(slurp(dir + "/run1.log").find(says), std::string::npos);
    struct stat sb;
    EXPECT_NE(lstat((dir + "/" + c.path).c_str(), &sb), 0) << "the incomplete file is still there";
  }
}

}  // namespace
}  // namespace movra
