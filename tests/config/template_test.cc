#include "config/template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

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
  File out = File::adopt(std::tmpfile());
  testing::internal::CaptureStdout();
  prwizard(2, 2, 1, ".", out);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, kTemplate);
  std::rewind(out.get());
  std::string text;
  for (int c = std::fgetc(out.get()); c != EOF; c = std::fgetc(out.get()))
    text.push_back(static_cast<char>(c));
  EXPECT_EQ(text, kTemplate);
}

TEST_F(ParFileTest, TheTemplateRunEndsWithStatusZeroAndItsCopyReadsAsAParameterFile) {
  const std::string head =
      "# study\n"
      "title=t datafile=d lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0 model=.\n";
  ASSERT_TRUE(header(head).is_ok()) << out;
  testing::internal::CaptureStdout();
  const Status r = write_template(s, cov, names, st);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r.kind, Status::Kind::kExit);
  EXPECT_EQ(r.code, 0);
  const char* done =
      " You choose mle=-1, look at file orrun1.txt for a template of covariance matrix \n";
  EXPECT_EQ(console, std::string(kTemplate) + done);
  EXPECT_FALSE(st.ficparo.is_open());
  EXPECT_FALSE(st.out.log.is_open());
  const std::string log = slurp("run1.log");
  EXPECT_EQ(log.substr(log.size() - std::string(done).size()), done);
  const std::string copy = slurp("orrun1.txt");
  EXPECT_EQ(copy,
            "# study\n"
            "title=t datafile=d lastobs=5 firstpass=1 lastpass=2\n"
            "ftol=1.000000e-08 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0\n"
            "model=.\n" +
                std::string(kTemplate));

  // The copy is itself a parameter file: its header and blocks read back.
  st = Streams{};
  s = Settings{};
  ASSERT_TRUE(blocks(copy).is_ok()) << out;
  EXPECT_EQ(par.npar, 8);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(par.p[i], 0.0);
}

}  // namespace
}  // namespace movra
