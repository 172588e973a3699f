// A test fixture that gives each test a fresh temporary directory and
// restores the working directory afterwards (the run changes it).
#ifndef MOVRA_TESTS_DRIVER_SCRATCH_DIR_H_
#define MOVRA_TESTS_DRIVER_SCRATCH_DIR_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace movra {

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/movra-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(old_), 0);
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  char old_[4096];
};

inline std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace movra

#endif  // MOVRA_TESTS_DRIVER_SCRATCH_DIR_H_
