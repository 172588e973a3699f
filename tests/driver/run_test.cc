#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace movra {
namespace {

std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Runs each test in a fresh temporary directory.
class RunStart : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/movra-run-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  char old_[4096];
};

TEST_F(RunStart, CreatesTheResultDirectoryAndTheLogOpening) {
  RunState run;
  run.names.pathtot = dir_ + "/run1.par";
  run.startstamp = "Wed Jun 30 21:49:08 1993\n";
  testing::internal::CaptureStdout();
  const Status st = start_result_directory(run);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(st.is_ok()) << out;
  run.streams.ficlog.close();

  struct stat info;
  ASSERT_EQ(stat((dir_ + "/run1").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  const std::string p = dir_ + "/";
  EXPECT_EQ(out, "pathtot=" + p + "run1.par,\npath=" + p +
                     ",\noptionfile=run1.par \noptionfilext=par \noptionfilefiname=run1\n"
                     "Localtime (at start):Wed Jun 30 21:49:08 1993\n");
  EXPECT_EQ(slurp(dir_ + "/run1.log"),
            "Log filename:run1.log\n\nMovra version 0.96b, June 2003, KAPE-VELDROMUS \n"
            "$Revision: 1.93 $ $Date: 2003/06/25 16:33:55 $\nEnter the parameter file name: "
            "pathtot=" + p + "run1.par\n path=" + p +
                " \n optionfile=run1.par\n optionfilext=par\n optionfilefiname=run1\n"
                "Localtime (at start): Wed Jun 30 21:49:08 1993\n");
}

TEST_F(RunStart, AnExistingDirectoryIsReportedAndTheRunGoesOn) {
  ASSERT_EQ(mkdir((dir_ + "/run1").c_str(), 0755), 0);
  RunState run;
  run.names.pathtot = dir_ + "/run1.par";
  testing::internal::CaptureStdout();
  const Status st = start_result_directory(run);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(st.is_ok()) << out;
  EXPECT_NE(run.outcmd, 0);
  EXPECT_NE(out.find("Problem creating directory or it already exists " + dir_ + "/run1, err="),
            std::string::npos);
}

TEST_F(RunStart, ANameWithoutExtensionEndsAtTheExitPrompt) {
  RunState run;
  run.names.pathtot = dir_ + "/run1";
  testing::internal::CaptureStdout();
  const Status st = start_result_directory(run);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_NE(out.find("has no extension"), std::string::npos);
}

}  // namespace
}  // namespace movra
