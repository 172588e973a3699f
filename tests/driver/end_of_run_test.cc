#include "driver/end_of_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "scratch_dir.h"

namespace movra {
namespace {

int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

const char kPrompt[] = "\nType e to edit output files, g to graph again and q for exiting: ";
const char kMissing[] = "/nonexistent/movra-test/no-such-program";

// A run of 'run1.par' in a fresh directory, with its pages, command file and
// log open there and the result directory as the working directory.
class EndOfRun : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(split_names("run1.par", dir_, &run_.names), SplitStatus::kOk);
    run_.report_dir = dir_;
    run_.startstamp = "Wed Jun 30 21:49:08 1993\n";
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Streams& st = run_.streams;
    st.out.log = File(run_.names.filelog, "w", kLogMissingToken);
    st.fichtm = File(run_.names.optionfilehtm, "w");
    st.fichtmcov = File(run_.names.optionfilehtmcov, "w");
    st.ficgp = File(run_.names.optionfilegnuplot, "w");
    st.fichtm.pf("<body>\n");
    st.ficgp.pf("# commands\n");
    ASSERT_EQ(mkdir("run1", 0755), 0);
    ASSERT_EQ(chdir("run1"), 0);
  }
  void TearDown() override {
    if (in_ != nullptr) std::fclose(in_);
    ScratchDirTest::TearDown();
  }
  // Makes `text` the menu's standard input.
  void input(const char* text) {
    in_ = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
    run_.in = in_;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  RunState run_;
  std::FILE* in_ = nullptr;
};

TEST_F(EndOfRun, CountersLineAndTimesOnTheConsoleAndInTheLog) {
  struct Case {
    int nberr, nbwarn;
    const char* line;
  };
  const Case kCases[] = {
      {0, 0, "End of Movra\n"},
      {2, 0, "End of Movra with 2 errors and/or warnings 0\n"},
      {0, 3, "End of Movra with 0 errors and/or warnings 3\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    run_.streams.out.log = File(path("case.log"), "w", kLogMissingToken);
    run_.survey.nberr = c.nberr;
    run_.survey.nbwarn = c.nbwarn;
    run_.start_time = {1000000000, 999999};
    const TimeVal end{1000000000 + 3725, 0};  // microseconds play no part
    testing::internal::CaptureStdout();
    const std::string endstamp = report_end_times(run_, end);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(run_.streams.out.log.close());
    EXPECT_EQ(endstamp, date_text(end.sec));
    EXPECT_EQ(out, std::string(c.line) +
                       "See log file on run1.log\n"
                       "Localtime at start Wed Jun 30 21:49:08 1993\n"
                       "\nLocaltime at end   " +
                       endstamp +
                       "Total time used 0 day(s) 1 hour(s) 2 minute(s) 5 second(s)\n"
                       "Total time was 3725 Sec.\n");
    EXPECT_EQ(slurp(path("case.log")),
              std::string(c.line) +
                  "Localtime at start Wed Jun 30 21:49:08 1993\n"
                  "\nLocal time at end   " +
                  endstamp +
                  "\n"
                  "Total time used 0 day(s) 1 hour(s) 2 minute(s) 5 second(s)\n"
                  "Total time was 3725 Sec.\n");
  }
}

TEST_F(EndOfRun, MenuEndsOnLowerCaseQOrAtTheEndOfInput) {
  struct Case {
    const char* in;
    int prompts;
  };
  const Case kCases[] = {
      {"q\n", 1}, {"quit now\n", 1}, {"x\nQ\nqq\n", 3}, {"", 1}, {"x Quit", 3},
  };
  ExternalPrograms programs;
  programs.gnuplot = programs.viewer = kMissing;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    if (in_ != nullptr) std::fclose(in_);
    input(c.in);
    testing::internal::CaptureStdout();
    EXPECT_EQ(end_menu(run_, programs), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, kPrompt), c.prompts);
    // Only the end of input adds the final line break.
    const bool ended_by_q = std::strchr(c.in, 'q') != nullptr;
    EXPECT_EQ(out.substr(out.size() - 1) == "\n", !ended_by_q) << out;
  }
}

TEST_F(EndOfRun, MenuOpensTheReportAndDrawsAgain) {
  ExternalPrograms programs;
  programs.gnuplot = "touch";  // leaves the command file's name as a trace
  programs.viewer = "true";
  input("e\ng\nq\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(end_menu(run_, programs), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(kPrompt) + kPrompt + kPrompt);
  EXPECT_EQ(access("run1.gp", F_OK), 0);  // started in the working directory
}

TEST_F(EndOfRun, ANameBeginningWithADashIsNotTakenForAnOption) {
  ExternalPrograms programs;
  programs.gnuplot = "touch";
  run_.names.optionfilegnuplot = "-d.gp";  // "touch -d.gp" would fail on a bad option
  input("g\nq\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(end_menu(run_, programs), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(access("-d.gp", F_OK), 0);
}

TEST_F(EndOfRun, MenuSaysSoWhenNoViewerOpensTheReport) {
  struct Case {
    const char* viewer;
    const char* says;
  };
  const Case kCases[] = {
      {kMissing,
       "No viewer for HTML files could be started (/nonexistent/movra-test/"
       "no-such-program: No such file or directory). Open "},
      {"false",
       "No viewer for HTML files opened the report (false ended with status 1). "
       "Open "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.viewer);
    if (in_ != nullptr) std::fclose(in_);
    input("e\nq\n");
    ExternalPrograms programs;
    programs.viewer = c.viewer;
    testing::internal::CaptureStdout();
    EXPECT_EQ(end_menu(run_, programs), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string(c.says) + dir_ + "/run1.htm in a browser.\n"), std::string::npos)
        << out;
    EXPECT_EQ(count(out, kPrompt), 2);
  }
}

TEST_F(EndOfRun, WithoutGnuplotTheRunSaysSoAndTheMenuStillWorks) {
  ExternalPrograms programs;
  programs.gnuplot = kMissing;
  programs.viewer = kMissing;
  input("x\ng\nq\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(end_of_run(run_, programs), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string graphs =
      std::string("Starting graphs with: ") + kMissing + " run1.gp Problem with gnuplot\n Wait...";
  ASSERT_NE(out.find(graphs), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(graphs) + graphs.size()), std::string(kPrompt) + kPrompt + kPrompt);
  EXPECT_NE(run_.outcmd, 0);
  // Back in the parameter file's directory, with every file complete.
  char cwd[4096];
  ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
  EXPECT_EQ(std::string(cwd), dir_);
  const std::string htm = slurp(path("run1.htm"));
  EXPECT_EQ(htm.rfind("<body>\n<br>Local time at start Wed Jun 30 21:49:08 1993\n<br>Local time "
                      "at end   ",
                      0),
            0u);
  EXPECT_EQ(htm.substr(htm.size() - 5), "\n<br>");
  EXPECT_EQ(slurp(path("run1.gp")), "# commands\n");
  EXPECT_EQ(slurp(path("run1.log")).rfind("End of Movra\n", 0), 0u);
  EXPECT_FALSE(run_.streams.out.log.is_open());
  EXPECT_FALSE(run_.streams.fichtmcov.is_open());
}

TEST(RunProgram, PassesItsArgumentsUnchangedWithoutAShell) {
  const std::string arg = "a b'\"$(echo x)`echo y`*;|&";
  testing::internal::CaptureStdout();
  const ProgramResult r = run_program({"printf", "[%s]", arg});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(out, "[" + arg + "]");

  const ProgramResult missing = run_program({kMissing, "x"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, ENOENT);
  const ProgramResult failing = run_program({"false"});
  EXPECT_TRUE(failing.started);
  EXPECT_EQ(failing.status, 1);
}

}  // namespace
}  // namespace movra
