// Shared fixture of the parameter-file tests: each test runs in a fresh
// temporary directory holding "run1.par"; the console and the log are kept
// in memory.
#ifndef MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_
#define MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "base/sink.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/settings.h"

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
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    ASSERT_EQ(split_names("run1.par", dir_, &names), SplitStatus::kOk);
    reset();
  }
  void TearDown() override {
    pf = ParFile{};
    ficparo = File();
    ficres = File();
    mem_.reset();
  }

  // A fresh start for the next case: new records, an empty console and log.
  void reset() {
    mem_ = std::make_unique<testsupport::MemSink>();
    pf = ParFile{};
    ficparo = File();
    ficres = File();
    s = Settings{};
    cov = CovTables{};
    par = Parameters{};
    out.clear();
  }

  Sink& sink() { return mem_->sink(); }
  // The console and the log since the last reset().
  std::string console() { return mem_->console(); }
  std::string log() { return mem_->log(); }

  // Writes `text` as run1.par and reads the header (stage 1) and counts the
  // model terms; `out` holds the console since the last reset().
  Status header(const std::string& text) {
    write_file("run1.par", text);
    Status r = open_parameter_file(names, pf, ficparo, sink());
    if (r.is_ok()) r = read_parameter_header(pf, ficparo, sink(), s);
    if (r.is_ok()) count_model_terms(s, cov.terms);
    out = console();
    return r;
  }

  // Stage 1, then stage 2 (the blocks) and the result parameter file, as a
  // run does.
  Status blocks(const std::string& text) {
    Status r = header(text);
    if (r.is_ok()) r = read_parameter_blocks(s, cov.terms.ncovmodel, pf, ficparo, sink(), par);
    if (r.is_ok()) r = create_result_parameter_file(names, ficres, sink());
    out = console();
    return r;
  }

  // Stages 1, 2 and 3.
  Status all(const std::string& text) {
    Status r = blocks(text);
    if (r.is_ok()) r = read_trailing_lines(pf, ficparo, ficres, sink(), s);
    out = console();
    return r;
  }

  // Closes the "o" copy and the result parameter file so that they can be
  // read.
  void close_all() {
    EXPECT_TRUE(ficparo.close());
    EXPECT_TRUE(ficres.close());
  }

  testsupport::ScopedTempCwd scratch_{"movra-par"};
  std::string dir_;
  FileNames names;
  Settings s;
  ParFile pf;
  File ficparo;  // the "o" copy
  File ficres;   // the result parameter file
  CovTables cov;
  Parameters par;
  std::string out;  // the console

 private:
  std::unique_ptr<testsupport::MemSink> mem_;
};

}  // namespace movra

#endif  // MOVRA_TESTS_CONFIG_PAR_TEST_UTIL_H_
