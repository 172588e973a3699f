/*
 * Exercises the start of a run at two levels: start_result_directory called directly on a
 * parameter file path, and the whole of run_main fed with scripted answers. These tests work in a
 * fresh temporary directory and compare the console text, the log and the files on disk, so the
 * wording of the messages is itself pinned. A start that is refused ends with the exit-prompt
 * status or at the prompt, while a fatal error is reported on the standard error and in the log.
 */
#include "driver/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/mem_sink.h"
#include "driver/prompt.h"
#include "scratch_dir.h"

namespace movra {
namespace {

// Runs each test in a fresh temporary directory.
using RunStart = ScratchDirTest;

// Declared ahead of its definition because a test above that definition already calls it.
int run_program(const std::string& dir, const std::string* par, const char* answers,
                std::string* out);

TEST_F(RunStart, CreatesTheResultDirectoryAndTheLogOpening) {
  testsupport::MemSink console;
  RunContext ctx;
  // Only the console is supplied; the log stream of the context is opened by
  // start_result_directory once it has the base name.
  ctx.out.console = console.sink().console;
  FileNames names;
  names.pathtot = dir_ + "/run1.par";
  // A fixed stamp lets both texts be compared exactly. It carries its own newline, so the expected
  // lines end with one newline after the year, not two.
  ctx.startstamp = "Wed Jun 30 21:49:08 1993\n";
  const Status st = start_result_directory(names, ctx);
  const std::string out = console.console();
  ASSERT_TRUE(st.is_ok()) << out;
  // The log is closed before it is read back below; text still in the stream's buffer would be
  // missing from the file.
  EXPECT_TRUE(ctx.out.log.close());

  struct stat info;
  ASSERT_EQ(stat((dir_ + "/run1").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  const std::string p = dir_ + "/";
  EXPECT_EQ(out, "pathtot=" + p + "run1.par,\npath=" + p +
                     ",\noptionfile=run1.par \noptionfilext=par \noptionfilefiname=run1\n"
                     "Localtime (at start):Wed Jun 30 21:49:08 1993\n");
  // The log repeats the console's facts with other spacing and punctuation, so the two expected
  // texts cannot be shared.
  EXPECT_EQ(slurp(dir_ + "/run1.log"),
            "Log filename:run1.log\n\nMovra version 0.96b, June 2003, KAPE-VELDROMUS \n"
            "$Revision: 1.93 $ $Date: 2003/06/25 16:33:55 $\nEnter the parameter file name: "
            "pathtot=" +
                p + "run1.par\n path=" + p +
                " \n optionfile=run1.par\n optionfilext=par\n optionfilefiname=run1\n"
                "Localtime (at start): Wed Jun 30 21:49:08 1993\n");
}

TEST_F(RunStart, AnExistingDirectoryIsReportedAndTheRunGoesOn) {
  ASSERT_EQ(mkdir((dir_ + "/run1").c_str(), 0755), 0);
  testsupport::MemSink console;
  RunContext ctx;
  ctx.out.console = console.sink().console;
  FileNames names;
  names.pathtot = dir_ + "/run1.par";
  const Status st = start_result_directory(names, ctx);
  const std::string out = console.console();
  EXPECT_TRUE(st.is_ok()) << out;
  // The match stops at "err=", so the error number is not pinned here. The message is a report
  // only: the status stays ok.
  EXPECT_NE(out.find("Problem creating directory or it already exists " + dir_ + "/run1, err="),
            std::string::npos);
}

TEST_F(RunStart, AFileWhereTheResultDirectoryGoesEndsAtTheExitPrompt) {
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // run starts.
  std::ofstream(dir_ + "/run1") << "not a directory\n";
  // A template request: the parameter file is all the run needs.
  const std::string par =
      "title=t datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0 model=V1\n";
  std::string out;
  const int rc = run_program(dir_, &par, "q\n", &out);
  EXPECT_EQ(rc, exit_code(ExitStatus::kFailure));
  // The first line is the one an existing directory also gets; what tells the two cases apart is
  // the second line, which says that a file was found. The prompt must follow it directly.
  EXPECT_NE(out.find("Problem creating directory or it already exists " + dir_ +
                     "/run1, err=17\nexpected a directory for the results named run1 in " + dir_ +
                     "/, found a file (rename it or the parameter file)\n\nType  q for exiting: "),
            std::string::npos)
      << out;
  // Nothing was written beside the parameter file.
  EXPECT_FALSE(std::ifstream(dir_ + "/run1.log").good());
}

TEST_F(RunStart, ABaseNameThatCannotNameTheResultsEndsAtTheExitPrompt) {
  // The name is split at its last dot, so "...par" has the base name "..", which would stand for
  // the parent directory. "$run.par" is refused with the same message.
  for (const char* name : {"...par", "$run.par"}) {
    SCOPED_TRACE(name);
    testsupport::MemSink console;
    RunContext ctx;
    ctx.out.console = console.sink().console;
    FileNames names;
    names.pathtot = dir_ + "/" + name;
    const Status st = start_result_directory(names, ctx);
    EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    EXPECT_NE(console.console().find("expected a base name other than '.' and '..'"),
              std::string::npos);
  }
  EXPECT_FALSE(std::ifstream(dir_ + "/../..log").good());
}

TEST_F(RunStart, ANameWithoutExtensionEndsAtTheExitPrompt) {
  testsupport::MemSink console;
  RunContext ctx;
  ctx.out.console = console.sink().console;
  FileNames names;
  names.pathtot = dir_ + "/run1";
  const Status st = start_result_directory(names, ctx);
  const std::string out = console.console();
  // start_result_directory gets no input stream, so it cannot ask anything itself: it returns this
  // kind and leaves the prompt to its caller.
  EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
  EXPECT_NE(out.find("has no extension"), std::string::npos);
}

// Runs the program on `par` (written as run1.par in the test directory) with
// `answers` as its standard input; returns the exit status, console in `out`.
int run_program(const std::string& dir, const std::string* par, const char* answers,
                std::string* out) {
  // A null par writes nothing, which is how a case asks for a missing parameter file.
  if (par != nullptr) {
    std::ofstream f(dir + "/run1.par");
    f << *par;
  }
  RunOptions options;
  options.parameter_file = dir + "/run1.par";
  // The length leaves out the terminating zero, so the reader meets the end of input after the
  // last answer. Mode "r" never writes to the buffer, which is why the const can be cast away.
  std::FILE* in = fmemopen(const_cast<char*>(answers), std::strlen(answers), "r");
  testsupport::MemSink console;
  const int rc = exit_code(run_main(options, in, console.sink().console));
  *out = console.console();
  std::fclose(in);
  return rc;
}

// A parameter file or a data file that cannot be read is named with the
// system's reason before anything is created.
TEST_F(RunStart, AnUnreadableParameterOrDataFileEndsBeforeAnythingIsCreated) {
  // The comment line names another data file on purpose: the messages expected below name d.txt,
  // so a reader that took datafile= from a comment would fail the cases with a parameter file.
  const std::string par =
      "# a comment naming datafile=other.txt\n"
      "title=t datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=1 weight=0 model=V1\n";
  const struct {
    const char* what;
    const std::string* par;
    bool data_is_directory;
    std::string message;
  } cases[] = {
      {"no parameter file", nullptr, false,
       "cannot open " + dir_ + "/run1.par: No such file or directory\n"},
      {"no data file", &par, false, "cannot open d.txt: No such file or directory\n"},
      {"a directory as the data file", &par, true,
       "cannot open d.txt: not a regular file (a directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one directory, so each starts by removing what the one before left. d.txt
    // may be a directory, hence remove_all.
    std::filesystem::remove_all(dir_ + "/d.txt");
    std::filesystem::remove(dir_ + "/run1.par");
    if (c.data_is_directory) std::filesystem::create_directory(dir_ + "/d.txt");
    std::string out;
    EXPECT_EQ(run_program(dir_, c.par, "q\n", &out), exit_code(ExitStatus::kFailure));
    // Joining the message and the prompt in one search also checks that nothing is printed between
    // them.
    EXPECT_NE(out.find(c.message + "\nType  q for exiting: "), std::string::npos) << out;
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) left.push_back(e.path().filename());
    // Directory iteration has no defined order, so the names are sorted; the expected list is
    // built in that same order, d.txt before run1.par.
    std::sort(left.begin(), left.end());
    std::vector<std::string> inputs;
    if (c.data_is_directory) inputs.push_back("d.txt");
    if (c.par != nullptr) inputs.push_back("run1.par");
    EXPECT_EQ(left, inputs);
  }
}

TEST_F(RunStart, ATemplateRequestWritesTheCopyAndEndsWithStatusZero) {
  const std::string par =
      "# a study\n"
      "title=t datafile=d.txt lastobs=5 firstpass=1 lastpass=2\n"
      "ftol=1e-8 stepm=1 ncovcol=1 nlstate=2 ndeath=1 maxwav=2 mle=-1 weight=0 model=V1\n";
  std::string out;
  // No answer is supplied, since a template request is a normal end and must not reach the prompt,
  // as the next check confirms.
  EXPECT_EQ(run_program(dir_, &par, "", &out), 0);
  EXPECT_EQ(out.find("Type  q"), std::string::npos);
  const std::string copy = slurp(dir_ + "/orrun1.txt");
  // Position 0 means that the copy begins with the user's own comment and title lines.
  EXPECT_EQ(copy.find("# a study\ntitle=t"), 0u);
  EXPECT_NE(copy.find("#233 Cov(c23,a12)"), std::string::npos);
  // The last row of the covariance template. Two live states and one death state give four
  // transitions (1-2, 1-3, 2-1, 2-3), each with an intercept, an age and a V1 coefficient: 12
  // parameters, so the row of c23 has 12 zeros.
  EXPECT_NE(copy.find("\n233 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0. 0.\n"), std::string::npos);
  const std::string log = slurp(dir_ + "/run1.log");
  EXPECT_NE(log.find(" You choose mle=-1, look at file orrun1.txt for a template of covariance "
                     "matrix \n"),
            std::string::npos);
  // The run ended before the blocks: no result parameter file.
  struct stat info;
  EXPECT_NE(stat((dir_ + "/rrun1.par").c_str(), &info), 0);
}

TEST(EndOnFatal, TheLogGetsTheSameLinesAsTheStandardError) {
  testsupport::MemSink sink;
  sink.sink().progress("progress before the failure\n");
  // The fatal lines go to the process's real standard error and not to the sink, so it is captured
  // around the call.
  testing::internal::CaptureStderr();
  const ExitStatus status = end_on_fatal("Too many iterations in brent", sink.sink());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, ExitStatus::kFatal);
  const std::string lines = "ERREUR ...\nToo many iterations in brent\n";
  EXPECT_EQ(err, lines);
  // Equality also shows that the earlier progress text went to the console alone.
  EXPECT_EQ(sink.log(), lines);
  EXPECT_EQ(sink.console(), "progress before the failure\n");  // flushed, nothing added
}

}  // namespace
}  // namespace movra
