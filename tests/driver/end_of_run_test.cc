#include "driver/end_of_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "scratch_dir.h"

namespace movra {
namespace {

// Counts matches that do not overlap, because the search goes on behind the whole match: "aa" is
// found once in "aaa". The needle must not be empty, or the position would not move on.
int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

const char kPrompt[] = "\nType e to edit output files, g to graph again and q for exiting: ";
// The line of its own that announces the key of the summary page, once,
// before the first prompt.
const char kSummaryKey[] = "\nType s to open the summary page run1-summary.html.";
const char kMissing[] = "/nonexistent-movra-test/movra-test/no-such-program";

// A run of 'run1.par' in a fresh directory, with its pages, command file and
// log open there and the result directory as the working directory.
class EndOfRun : public ScratchDirTest {
 protected:
  // The order matters: split_names fills names_, from which the files take their names, and dir_
  // must be the working directory before they are opened, as the command file's name is relative.
  // The last chdir leaves the process in run1, where end_of_run and end_menu are then called.
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(split_names("run1.par", dir_, &names_), SplitStatus::kOk);
    ctx_.report_dir = dir_;
    ctx_.startstamp = "Wed Jun 30 21:49:08 1993\n";
    ctx_.out.console = mem_.sink().console;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    ctx_.out.log = File(names_.filelog, "w", kLogMissingToken);
    fichtm_ = File(names_.optionfilehtm, "w");
    fichtmcov_ = File(names_.optionfilehtmcov, "w");
    ficgp_ = File(names_.optionfilegnuplot, "w");
    fichtm_.pf("<body>\n");
    ficgp_.pf("# commands\n");
    ASSERT_EQ(mkdir("run1", 0755), 0);
    ASSERT_EQ(chdir("run1"), 0);
  }
  // A test that calls input() again closes the earlier stream itself, so just the last one is left
  // to close here.
  void TearDown() override {
    if (in_ != nullptr) std::fclose(in_);
    ScratchDirTest::TearDown();
  }
  // Makes `text` the menu's standard input.
  void input(const char* text) {
    // The stream reads the characters in place, so the text must outlive it, as string literals
    // do. Mode "r" does not write to them, which is why the const can be cast away. The
    // terminating null is not counted, so the end of input follows the last character.
    in_ = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
    ctx_.in = in_;
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // What the run printed on the console since the last call.
  std::string console() {
    // mem_ keeps the text of the whole test and seen_ marks how much was handed out, so a loop
    // over cases compares just the output of its current case.
    std::string all = mem_.console();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }
  EndFiles files() { return {fichtm_, fichtmcov_, ficgp_}; }

  testsupport::MemSink mem_;  // only its console is used: the log is a file here
  std::size_t seen_ = 0;
  RunContext ctx_;
  FileNames names_;
  File fichtm_, fichtmcov_, ficgp_;
  std::FILE* in_ = nullptr;
};

TEST_F(EndOfRun, CountersLineAndTimesOnTheConsoleAndInTheLog) {
  struct Case {
    int nberr, nbwarn;
    const char* line;
  };
  // With both counters zero the counts are left out; one nonzero counter is enough to print both.
  const Case kCases[] = {
      {0, 0, "End of Movra\n"},
      {2, 0, "End of Movra with 2 errors and/or warnings 0\n"},
      {0, 3, "End of Movra with 0 errors and/or warnings 3\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    // A new log for each case, since the previous one is closed below before it is read.
    ctx_.out.log = File(path("case.log"), "w", kLogMissingToken);
    // The exact difference to the end time is 3724.000001 seconds, but whole seconds alone are
    // subtracted: 3725 = 1 * 3600 + 2 * 60 + 5.
    ctx_.start_time = {1000000000, 999999};
    const TimeVal end{1000000000 + 3725, 0};  // microseconds play no part
    const std::string endstamp = report_end_times(ctx_, names_, {c.nberr, c.nbwarn}, end, ctx_.out);
    const std::string out = console();
    // Closed before it is read back, so that buffered text has reached the file.
    EXPECT_TRUE(ctx_.out.log.close());
    EXPECT_EQ(endstamp, date_text(end.sec));
    EXPECT_EQ(out, std::string(c.line) +
                       "See log file on run1.log\n"
                       "Localtime at start Wed Jun 30 21:49:08 1993\n"
                       "\nLocaltime at end   " +
                       endstamp +
                       "Total time used 0 day(s) 1 hour(s) 2 minute(s) 5 second(s)\n"
                       "Total time was 3725 Sec.\n");
    // The log differs from the console in three places: it does not name itself, it spells "Local
    // time at end", and it has one more line break after the end stamp.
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
  // Input is taken word by word and judged by the first letter. "quit now" ends at its first word;
  // "x Quit" gives a prompt for x, one for Quit, whose capital does not count, and a third that
  // meets the end of input.
  const Case kCases[] = {
      {"q\n", 1}, {"quit now\n", 1}, {"x\nQ\nqq\n", 3}, {"", 1}, {"x Quit", 3},
  };
  ExternalPrograms programs;
  programs.gnuplot = programs.viewer = kMissing;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.in);
    if (in_ != nullptr) std::fclose(in_);
    input(c.in);
    EXPECT_EQ(end_menu(ctx_, names_, programs, ctx_.out), 0);
    const std::string out = console();
    EXPECT_EQ(count(out, kPrompt), c.prompts);
    // Only the end of input adds the final line break.
    const bool ended_by_q = std::strchr(c.in, 'q') != nullptr;
    // A q leaves the prompt's final blank as the last character.
    EXPECT_EQ(out.substr(out.size() - 1) == "\n", !ended_by_q) << out;
  }
}

// A stand-in for gnuplot that leaves its argument and the commands it was
// given in the file "traced" of the directory it runs in.
std::string tracing_gnuplot() {
  const std::string path = std::filesystem::current_path().string() + "/trace-gnuplot";
  std::ofstream(path) << "#!/bin/sh\n{ echo \"$1\"; cat -- \"$1\"; } > traced\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

TEST_F(EndOfRun, MenuOpensTheReportAndDrawsAgain) {
  ExternalPrograms programs;
  programs.gnuplot = tracing_gnuplot();
  programs.viewer = "true";
  std::ofstream(path("run1.gp")) << "cd '.'\nset out \"run1/a.png\"; plot 1\n";
  input("e\ng\nq\n");
  EXPECT_EQ(end_menu(ctx_, names_, programs, ctx_.out), 0);
  const std::string out = console();
  EXPECT_EQ(out, std::string(kSummaryKey) + kPrompt + kPrompt + kPrompt);
  // Started in the pages' directory (the run's working directory is the
  // result directory) on a copy of the commands that draws under the
  // temporary name; the copy is gone afterwards.
  EXPECT_EQ(slurp(path("traced")),
            ".run1.gp.draw.partial\ncd '.'\nset out \"run1/.a.png.partial\"; plot 1\n");
  EXPECT_NE(access(path(".run1.gp.draw.partial").c_str(), F_OK), 0);
}

TEST_F(EndOfRun, KeySOpensTheSummaryPage) {
  ExternalPrograms programs;
  programs.viewer = "touch";  // leaves the page's name as a trace
  input("s\nq\n");
  EXPECT_EQ(end_menu(ctx_, names_, programs, ctx_.out), 0);
  EXPECT_EQ(console(), std::string(kSummaryKey) + kPrompt + kPrompt);
  EXPECT_EQ(access(path("run1-summary.html").c_str(), F_OK), 0);
  EXPECT_NE(access(path("run1.htm").c_str(), F_OK), 0);
}

TEST_F(EndOfRun, ANameBeginningWithADashIsNotTakenForAnOption) {
  ExternalPrograms programs;
  programs.gnuplot = tracing_gnuplot();
  names_.optionfilegnuplot = "-d.gp";  // "gnuplot -d.gp" would read an option
  std::ofstream(path("-d.gp")) << "plot 1\n";
  input("g\nq\n");
  EXPECT_EQ(end_menu(ctx_, names_, programs, ctx_.out), 0);
  EXPECT_EQ(slurp(path("traced")), ".-d.gp.draw.partial\nplot 1\n");
}

TEST_F(EndOfRun, MenuSaysSoWhenNoViewerOpensTheReport) {
  struct Case {
    const char* viewer;
    const char* says;
  };
  const Case kCases[] = {
      {kMissing,
       "No viewer for HTML files could be started (/nonexistent-movra-test/movra-test/"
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
    EXPECT_EQ(end_menu(ctx_, names_, programs, ctx_.out), 0);
    const std::string out = console();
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
  EXPECT_EQ(end_of_run(ctx_, names_, {}, files(), programs), ExitStatus::kOk);
  const std::string out = console();
  const std::string graphs =
      std::string("Starting graphs with: ") + kMissing + " run1.gp Problem with gnuplot\n Wait...";
  ASSERT_NE(out.find(graphs), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.find(graphs) + graphs.size()),
            std::string(kSummaryKey) + kPrompt + kPrompt + kPrompt);
  // The page is named on a line of its own after the times.
  EXPECT_NE(out.find("Sec.\nSummary page: run1-summary.html\nStarting graphs with: "),
            std::string::npos);
  // The programs ran in the pages' directory; the run's own working
  // directory is left as it was, and every file is complete.
  char cwd[4096];
  ASSERT_EQ(getcwd(cwd, sizeof cwd), cwd);
  EXPECT_EQ(std::string(cwd), dir_ + "/run1");
  const std::string htm = slurp(path("run1.htm"));
  EXPECT_EQ(htm.rfind("<body>\n<br>Local time at start Wed Jun 30 21:49:08 1993\n<br>Local time "
                      "at end   ",
                      0),
            0u);
  EXPECT_EQ(htm.substr(htm.size() - 5), "\n<br>");
  EXPECT_EQ(slurp(path("run1.gp")), "# commands\n");
  EXPECT_EQ(slurp(path("run1.log")).rfind("End of Movra\n", 0), 0u);
  EXPECT_FALSE(ctx_.out.log.is_open());
  EXPECT_FALSE(fichtmcov_.is_open());
}

// The command file is a shell script here, so that "sh run1.gp" leaves a
// trace of gnuplot's start in the pages' directory.
TEST_F(EndOfRun, InBatchTheGraphsAreDrawnAndTheRunEndsWithoutTheMenu) {
  ficgp_.pf("touch drawn\n");
  ExternalPrograms programs;
  programs.gnuplot = "sh";
  ctx_.batch = true;
  input("q\n");
  EXPECT_EQ(end_of_run(ctx_, names_, {}, files(), programs), ExitStatus::kOk);
  const std::string out = console();
  const std::string graphs = "Starting graphs with: sh run1.gp Wait...\n";
  ASSERT_GE(out.size(), graphs.size());
  EXPECT_EQ(out.substr(out.size() - graphs.size()), graphs) << out;
  EXPECT_EQ(access(path("drawn").c_str(), F_OK), 0);
  EXPECT_EQ(std::ftell(in_), 0L) << "the input was read";
}

TEST_F(EndOfRun, WithoutGraphsTheCommandFileIsWrittenAndGnuplotIsNotStarted) {
  ficgp_.pf("touch drawn\n");
  ExternalPrograms programs;
  programs.gnuplot = "sh";
  programs.start_gnuplot = false;
  input("q\n");
  EXPECT_EQ(end_of_run(ctx_, names_, {}, files(), programs), ExitStatus::kOk);
  const std::string out = console();
  const std::string said = "Graphs not drawn (--no-graphs); sh " + path("run1.gp") +
                           " draws them\n" + kSummaryKey + kPrompt;
  ASSERT_GE(out.size(), said.size());
  EXPECT_EQ(out.substr(out.size() - said.size()), said) << out;
  EXPECT_EQ(out.find("Starting graphs"), std::string::npos) << out;
  EXPECT_EQ(access(path("drawn").c_str(), F_OK), -1);
  EXPECT_EQ(slurp(path("run1.gp")), "# commands\ntouch drawn\n");
}

TEST_F(EndOfRun, APageThatCannotBeWrittenEndsTheRunWithTheFailureStatusAndNoMenu) {
  ASSERT_EQ(symlink("/dev/full", path("full.htm").c_str()), 0);
  fichtmcov_ = File(path("full.htm"), "w");
  fichtmcov_.pf("%s\n", std::string(10000, 'x').c_str());
  ExternalPrograms programs;
  programs.gnuplot = "touch";
  input("q\n");
  EXPECT_EQ(end_of_run(ctx_, names_, {}, files(), programs), ExitStatus::kFailure);
  const std::string out = console();
  EXPECT_NE(out.find("Problem writing result file " + path("full.htm")), std::string::npos) << out;
  EXPECT_EQ(out.find("Starting graphs"), std::string::npos) << out;
  EXPECT_EQ(access(path("full.htm").c_str(), F_OK), -1);
  // The other files are complete, the log records the failure.
  EXPECT_EQ(slurp(path("run1.gp")), "# commands\n");
  EXPECT_NE(slurp(path("run1.log")).find("Problem writing result file"), std::string::npos);
}

// A fake gnuplot that warns of a picture without points, says something
// else on its standard error, and draws one picture of the three the pages
// show and the commands draw: another empty, the third not at all.
TEST_F(EndOfRun, GnuplotsNoPointsWarningIsSilencedAndEveryPictureItShouldDrawIsChecked) {
  fichtm_.pf("<img src=\"run1/a.png\"> <img src=\"run1/b.png\"> <img src=\"run1/a.png\">\n");
  fichtmcov_.pf("<img src=\"run1/c.png\"> <img src=\"run1/none.png\">\n");
  // none.png: the page shows it, but its commands are comments (nothing to draw).
  ficgp_.pf(
      "set out \"run1/a.png\"\nplot x\nset out \"run1/b.png\"; plot \\\n x\n"
      "set out \"run1/c.png\"\nreplot\nset out \"run1/none.png\"\n# plot x\n");
  const std::string fake = path("fake-gnuplot");
  std::ofstream(fake) << "#!/bin/sh\n"
                         "printf '\"run1.gp\" line 3: warning: Skipping data file with no valid "
                         "points\\n' >&2\n"
                         "printf 'gnuplot: another line\\n' >&2\n"
                         "printf png > run1/a.png\n: > run1/b.png\nprintf 'no newline' >&2\n";
  ASSERT_EQ(chmod(fake.c_str(), 0755), 0);
  ExternalPrograms programs;
  programs.gnuplot = fake;
  ctx_.batch = true;
  // The program's standard error is this process's: caught in a file.
  const std::string err_name = path("stderr.txt");
  std::fflush(stderr);
  const int saved = dup(2);
  const int err_fd = open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(err_fd, 0);
  dup2(err_fd, 2);
  const ExitStatus status = end_of_run(ctx_, names_, {}, files(), programs);
  dup2(saved, 2);
  close(saved);
  close(err_fd);
  EXPECT_EQ(status, ExitStatus::kFailure);
  // The console line "Starting graphs with: ..." has no line end: the first
  // line copied starts on a line of its own (it was glued to it).
  EXPECT_EQ(slurp(err_name), "\ngnuplot: another line\nno newline");
  const std::string out = console();
  const std::string log = slurp(path("run1.log"));
  for (const std::string& said :
       {"Problem with picture " + path("run1/b.png") + " named in run1.htm: it is empty\n",
        "Problem with picture " + path("run1/c.png") + " named in run1-cov.htm: it is missing\n"}) {
    EXPECT_EQ(count(out, said), 1) << out;
    EXPECT_EQ(count(log, said), 1) << log;
  }
  EXPECT_EQ(count(out, "Problem with picture"), 2) << out;
}

TEST(RunProgram, PassesItsArgumentsUnchangedWithoutAShell) {
  const std::string arg = "a b'\"$(echo x)`echo y`*;|&";
  const testsupport::ScopedTempDir dir("movra-program");
  ASSERT_TRUE(dir.ok());
  const std::string name = dir.file(arg);
  const ProgramResult r = run_program({"touch", name});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(access(name.c_str(), F_OK), 0) << "no file of exactly that name";

  const ProgramResult missing = run_program({kMissing, "x"});
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, ENOENT);
  const ProgramResult failing = run_program({"false"});
  EXPECT_TRUE(failing.started);
  EXPECT_EQ(failing.status, 1);
}

// gnuplot and the viewer run in the pages' directory, without the run
// changing its own working directory to get there.
TEST(RunProgram, RunsInTheDirectoryItIsGivenAndLeavesOursAlone) {
  const testsupport::ScopedTempDir scratch("movra-program");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  const std::filesystem::path before = std::filesystem::current_path();
  EXPECT_TRUE(run_program({"touch", "made-here"}, "", dir).ok());
  EXPECT_EQ(access((dir + "/made-here").c_str(), F_OK), 0);
  EXPECT_EQ(std::filesystem::current_path(), before);

  const ProgramResult nowhere = run_program({"true"}, "", dir + "/no-such-directory");
  EXPECT_FALSE(nowhere.started);
  EXPECT_EQ(nowhere.error, ENOENT);
}

}  // namespace
}  // namespace movra
