/*
 * Checks the template of starting values, scales and covariance matrix that a run with mle=-1
 * writes. One test drives prwizard alone with an in-memory file and sink, one runs write_template
 * after a header was read and feeds the copy back to the block reader, and one makes writing the
 * copy fail. All three compare with the same text, kTemplate, so a change of layout has to be made
 * there.
 */
#include "config/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/mem_file.h"
#include "../support/mem_sink.h"
#include "par_test_util.h"

namespace movra {
namespace {

// nlstate = 2, ndeath = 1, no covariates (ncovmodel = 2).
const char* kTemplate =
    "# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n"
    "12 0. 0.\n"
    "13 0. 0.\n"
    "21 0. 0.\n"
    "23 0. 0.\n"
    "# Scales (for hessian or gradient estimation)\n"
    "12 0. 0.\n"
    "13 0. 0.\n"
    "21 0. 0.\n"
    "23 0. 0.\n"
    "# Covariance matrix\n"
    "#121 Var(a12)\n"
    "#122 Cov(b12,a12) Var(b12)\n"
    "#131 Cov(a13,a12) Cov(a13,b12) Var(a13)\n"
    "#132 Cov(b13,a12) Cov(b13,b12) Cov(b13,a13) Var(b13)\n"
    "#211 Cov(a21,a12) Cov(a21,b12) Cov(a21,a13) Cov(a21,b13) Var(a21)\n"
    "#212 Cov(b21,a12) Cov(b21,b12) Cov(b21,a13) Cov(b21,b13) Cov(b21,a21) Var(b21)\n"
    "#231 Cov(a23,a12) Cov(a23,b12) Cov(a23,a13) Cov(a23,b13) Cov(a23,a21) Cov(a23,b21) "
    "Var(a23)\n"
    "#232 Cov(b23,a12) Cov(b23,b12) Cov(b23,a13) Cov(b23,b13) Cov(b23,a21) Cov(b23,b21) "
    "Cov(b23,a23) Var(b23)\n"
    "121 0.\n"
    "122 0. 0.\n"
    "131 0. 0. 0.\n"
    "132 0. 0. 0. 0.\n"
    "211 0. 0. 0. 0. 0.\n"
    "212 0. 0. 0. 0. 0. 0.\n"
    "231 0. 0. 0. 0. 0. 0. 0.\n"
    "232 0. 0. 0. 0. 0. 0. 0. 0.\n";

TEST(Template, WritesTheSameTextToTheConsoleAndTheFile) {
  testsupport::MemFile file;
  testsupport::MemSink mem;
  // Two live states and one death state give the transitions 12, 13, 21 and 23, each with two
  // coefficients. That makes 8 parameters, so the last matrix row, 232, has 8 zeros.
  prwizard(2, 2, 1, file.file(), mem.sink());
  EXPECT_EQ(mem.console(), kTemplate);
  EXPECT_EQ(file.text(), kTemplate);
  EXPECT_EQ(mem.log(), "");
}

TEST_F(ParFileTest, TheTemplateRunEndsWithStatusZeroAndItsCopyReadsAsAParameterFile) {
  const std::string head =
      "# study\n"
      "title=t datafile=d lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0 model=.\n";
  ASSERT_TRUE(header(head).is_ok()) << out;
  // Anything printed while the header was read is cut off before the comparison.
  const std::size_t before = console().size();
  const Status r = write_template(s, cov, names, ficparo, sink());
  // The end of the run is reported as kExit with the success code, not as a plain ok.
  EXPECT_EQ(r.kind, Status::Kind::kExit);
  EXPECT_EQ(r.code, ExitStatus::kOk);
  const char* done =
      " You choose mle=-1, look at file orrun1.txt for a template of covariance matrix \n";
  EXPECT_EQ(console().substr(before), std::string(kTemplate) + done);
  EXPECT_FALSE(ficparo.is_open());
  const std::string log_text = log();
  EXPECT_EQ(log_text.substr(log_text.size() - std::string(done).size()), done);
  const std::string copy = slurp("orrun1.txt");
  // The header is written anew, not copied: ftol changes its format and model= moves to a line of
  // its own.
  EXPECT_EQ(copy,
            "# study\n"
            "title=t datafile=d lastobs=5 firstpass=1 lastpass=2\n"
            "ftol=1.000000e-08 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0\n"
            "model=.\n" +
                std::string(kTemplate));

  // The copy is itself a parameter file: its header and blocks read back.
  reset();
  ASSERT_TRUE(blocks(copy).is_ok()) << out;
  EXPECT_EQ(par.npar, 8);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(par.p[i], 0.0);
}

TEST(Template, ACopyThatCannotBeWrittenEndsTheRunWithTheFailureStatus) {
  Settings s;
  s.nlstate = 2;
  s.ndeath = 1;
  CovTables cov;
  FileNames names;
  names.filereso = "/dev/full";
  // Opening this Linux device succeeds but data written to it is refused for lack of space, so the
  // failure shows only once the output is flushed or closed.
  File full("/dev/full", "w");
  ASSERT_TRUE(full.is_open());
  testsupport::MemSink mem;
  const Status r = write_template(s, cov, names, full, mem.sink());
  EXPECT_EQ(r.kind, Status::Kind::kExit);
  EXPECT_EQ(r.code, ExitStatus::kFailure);
  EXPECT_FALSE(full.is_open());
  const std::string failed =
      "Problem writing result file /dev/full: No space left on device; the incomplete file was "
      "removed\n";
  const std::string done =
      " You choose mle=-1, look at file /dev/full for a template of covariance matrix \n";
  // The failure comes after the template and the closing line, and the log gets only those last
  // two messages.
  EXPECT_EQ(mem.console(), std::string(kTemplate) + done + failed);
  EXPECT_EQ(mem.log(), done + failed);
}

}  // namespace
}  // namespace movra
