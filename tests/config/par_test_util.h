// Shared fixture of the parameter-file tests: each test runs in a fresh
// temporary directory holding "run1.par", with the log "run1.log" open.
#ifndef MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_
#define MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/covariates.h"
#include "config/file_names.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/settings.h"
#include "numeric/streams.h"

namespace movra {

inline std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string& name, const std::string& text) {
  std::ofstream f(name, std::ios::binary);
  f << text;
}

class ParFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/movra-par-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(getcwd(old_, sizeof old_), old_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ASSERT_EQ(split_names("run1.par", dir_, &names), SplitStatus::kOk);
    st.out.log = File("run1.log", "w", kLogMissingToken);
  }
  void TearDown() override {
    st = Streams{};
    ASSERT_EQ(chdir(old_), 0);
    std::filesystem::remove_all(dir_);
  }

  // Writes `text` as run1.par and reads the header (stage 1) and counts the
  // model terms; the console output is kept in `out`.
  Status header(const std::string& text) {
    write_file("run1.par", text);
    testing::internal::CaptureStdout();
    Status r = open_parameter_file(names, st, pf);
    if (r.is_ok()) r = read_parameter_header(s, st, pf);
    if (r.is_ok()) count_model_terms(s, cov);
    out = testing::internal::GetCapturedStdout();
    return r;
  }

  // Stage 1, then stage 2 (the blocks); `out` holds the console of both.
  Status blocks(const std::string& text) {
    const Status r = header(text);
    if (!r.is_ok()) return r;
    testing::internal::CaptureStdout();
    const Status r2 = read_parameter_blocks(s, cov.ncovmodel, names, st, pf, par);
    out += testing::internal::GetCapturedStdout();
    return r2;
  }

  // Stages 1, 2 and 3.
  Status all(const std::string& text) {
    const Status r = blocks(text);
    if (!r.is_ok()) return r;
    testing::internal::CaptureStdout();
    const Status r3 = read_trailing_lines(s, st, pf);
    out += testing::internal::GetCapturedStdout();
    return r3;
  }

  // Closes the streams so that their files can be read.
  void close_all() {
    st.ficparo.close();
    st.ficres.close();
    st.out.log.close();
  }

  std::string dir_;
  char old_[4096];
  FileNames names;
  Settings s;
  Streams st;
  ParFile pf;
  CovTables cov;
  Parameters par;
  std::string out;
};

}  // namespace movra

#endif  // MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_
