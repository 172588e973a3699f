// The command line of the movra program, run whole: what help, version and a
// wrong command line print, that they write no file, and what --batch,
// --no-graphs, --states and "--" do to a run of the small golden survey.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";
const char kUsage[] = "Usage: movra [OPTIONS] [PARAMFILE]\n";
const char kExitPrompt[] = "\nType  q for exiting: ";
const char kMenu[] = "Type e to edit output files";

// Every name in `dir`, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A directory "run" holding the golden survey with its parameter file as
// `par`; the console goes to a file beside it, outside.
class CommandLineRun : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    work_ = fs::path(dir_) / "run";
    fs::create_directories(work_);
    console_ = dir_ + "/console.txt";
  }
  void TearDown() override {
    if (in_fd_ >= 0) close(in_fd_);
    ScratchDirTest::TearDown();
  }
  void golden_inputs(const std::string& par) {
    fs::copy_file(kGoldenDir + "/golden.par", work_ / par);
    fs::copy_file(kGoldenDir + "/golden.txt", work_ / "golden.txt");
  }
  // Runs movra in "run" with `args`, standard input a file holding answers
  // to every prompt; returns the exit status.
  int run(const std::vector<std::string>& args) {
    const std::string answers = dir_ + "/answers.txt";
    std::ofstream(answers) << "q\nq\nq\n";
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = open(answers.c_str(), O_RDONLY);
    return run_movra_args(work_.string(), args, console_, in_fd_);
  }
  // How far the program read its standard input.
  off_t input_read() const { return lseek(in_fd_, 0, SEEK_CUR); }
  std::string console() const { return read_binary(console_); }

  fs::path work_;
  std::string console_;
  int in_fd_ = -1;
};

TEST_F(CommandLineRun, HelpAndVersionAnswerWithStatusZeroAndWriteNothing) {
  golden_inputs("golden.par");
  struct Case {
    std::vector<std::string> args;
    std::string begins;
  };
  const Case kCases[] = {
      {{"--help"}, kUsage},
      {{"-h", "golden.par"}, kUsage},
      {{"--version"}, std::string("movra ") + MOVRA_TEST_PROJECT_VERSION + "\nCompiler: "},
      {{"golden.par", "-V"}, std::string("movra ") + MOVRA_TEST_PROJECT_VERSION + "\nCompiler: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(console().rfind(c.begins, 0), 0u) << console();
    EXPECT_EQ(input_read(), 0);
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"golden.par", "golden.txt"}));
  }
}

TEST_F(CommandLineRun, AWrongCommandLineSaysWhatInOneLineWithTheUsageAndWritesNothing) {
  golden_inputs("golden.par");
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case kCases[] = {
      {{"--frobnicate", "golden.par"}, "unknown option '--frobnicate'"},
      {{"golden.par", "-j"}, "option '-j' needs a value"},
      {{"-j", "many", "golden.par"},
       "option '--threads': 'many' is not a whole number from 1 to 1024"},
      {{"golden.par", "golden.txt"},
       "a second file argument 'golden.txt' after 'golden.par': a run reads one parameter file"},
      {{"--batch"}, "option '--batch' needs a PARAMFILE: nothing is asked at the console"},
      {{"--states", "a,,b", "golden.par"}, "option '--states': empty state name in 'a,,b'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(console(), std::string("movra: ") + c.error + "\n" + kUsage);
    EXPECT_EQ(input_read(), 0);
    EXPECT_EQ(names_in(work_), (std::vector<std::string>{"golden.par", "golden.txt"}));
  }
}

// A whole run of a parameter file whose name begins with '-', in batch and
// without graphs: it ends with status 0 without reading its input, and
// writes its files under the name.
TEST_F(CommandLineRun, AFileBeginningWithADashRunsAfterTheEndOfTheOptions) {
  golden_inputs("-x.par");
  ASSERT_EQ(run({"--batch", "--no-graphs", "--states", "healthy,disabled,dead", "--", "-x.par"}), 0)
      << console();
  EXPECT_EQ(input_read(), 0);
  const std::string out = console();
  const std::string end =
      "Graphs not drawn (--no-graphs); gnuplot " + (work_ / "-x.gp").string() + " draws them\n";
  ASSERT_GE(out.size(), end.size());
  EXPECT_EQ(out.substr(out.size() - end.size()), end) << out;
  EXPECT_EQ(out.find(kMenu), std::string::npos);
  for (const char* f : {"-x.log", "-x.gp", "-x.htm", "r-x.par", "-x/pr-x.txt", "-x/vplr-x.txt"})
    EXPECT_TRUE(fs::exists(work_ / f)) << f;
  EXPECT_NE(read_binary(work_ / "-x.log").find("End of Movra"), std::string::npos);
}

// The same failure (no such parameter file) with and without --batch: only
// the run without it asks and reads the answer.
TEST_F(CommandLineRun, InBatchAFailureEndsWithItsStatusWithoutThePrompt) {
  struct Case {
    std::vector<std::string> args;
    bool asks;
  };
  const Case kCases[] = {
      {{"--batch", "missing.par"}, false},
      {{"missing.par"}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(run(c.args), 2);
    const std::string out = console();
    EXPECT_NE(out.find("cannot open missing.par: No such file or directory\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(kExitPrompt) != std::string::npos, c.asks) << out;
    EXPECT_EQ(input_read() > 0, c.asks);
  }
}

TEST_F(CommandLineRun, AWrongNumberOfStateNamesStopsTheRunNamingTheCount) {
  golden_inputs("golden.par");
  EXPECT_EQ(run({"--batch", "--states", "alive,dead", "golden.par"}), 2);
  const std::string msg =
      "--states alive,dead: 2 names given, but the model has 3 states (nlstate=2 live, ndeath=1 "
      "death): give 3 names, the live states first\n";
  EXPECT_NE(console().find(msg), std::string::npos) << console();
  EXPECT_NE(read_binary(work_ / "golden.log").find(msg), std::string::npos);
  EXPECT_EQ(input_read(), 0);
  EXPECT_FALSE(fs::exists(work_ / "rgolden.par"));  // nothing estimated
}

}  // namespace
}  // namespace movra
