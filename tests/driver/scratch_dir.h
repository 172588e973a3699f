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

#include "../support/scoped_temp_dir.h"

namespace movra {

class ScratchDirTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
  }
  testsupport::ScopedTempDir scratch_;
  // Declared after the directory: the old working directory is back before
  // the directory is removed.
  testsupport::ScopedChdir back_{"."};
  std::string dir_;
};

inline std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

}  // namespace movra

#endif  // MOVRA_TESTS_DRIVER_SCRATCH_DIR_H_
