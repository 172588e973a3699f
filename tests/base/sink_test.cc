/*
 * Checks what a Sink sends to the console and to the log, and what becomes of a result File when
 * it is closed, abandoned, interrupted or cannot be written. MemSink holds both outputs in memory
 * so that whole messages can be compared, while the result files are real ones in temporary
 * places. Failed writes are produced with a symlink to /dev/full, a Linux device that can be
 * opened but refuses data as if the disk were full.
 */
#include "base/sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "base/partial_files.h"

namespace movra {
namespace {

TEST(Sink, BothWritesTheConsoleAndTheLogEachWithItsToken) {
  testsupport::MemSink ms;
  // A missing number prints as NaNq on the console and NaNQ in the log, so one formatted string
  // could not serve both.
  ms.sink().progress_and_log("x=%4.1f %d\n", std::nan(""), 3);
  ms.sink().progress("only here\n");
  EXPECT_EQ(ms.console(), "x=NaNq 3\nonly here\n");
  EXPECT_EQ(ms.log(), "x=NaNQ 3\n");
}

TEST(CloseResult, AFileThatCannotBeWrittenIsReportedAndRemoved) {
  const testsupport::ScopedTempDir scratch("movra-sink");
  ASSERT_TRUE(scratch.ok());
  const std::string& dir = scratch.path();
  const std::string link = dir + "/prun.txt";
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  testsupport::MemSink ms;
  File f(link, "w");
  ASSERT_TRUE(f.is_open());
  // Enough text to overflow an ordinary stdio buffer, so the device is really written to and the
  // error can show before or at the close.
  f.pf("%s\n", std::string(100000, 'x').c_str());
  const Status s = close_result(f, ms.sink());
  EXPECT_EQ(s.kind, Status::Kind::kExit);
  EXPECT_EQ(s.code, ExitStatus::kFailure);
  EXPECT_NE(ms.console().find("Problem writing result file " + link), std::string::npos)
      << ms.console();
  EXPECT_EQ(ms.console(), ms.log());
  struct stat sb;
  // lstat looks at the link itself. stat would follow it to /dev/full, which exists, and could not
  // tell whether the link was removed.
  EXPECT_NE(lstat(link.c_str(), &sb), 0) << "the incomplete result is still there";
  EXPECT_EQ(stat("/dev/full", &sb), 0) << "the device itself must stay";
  rmdir(dir.c_str());
}

TEST(CloseResult, ACompleteFileStaysAndAnUnopenedOneIsNoFailure) {
  testsupport::MemSink ms;
  char name[] = "/tmp/movra-sink-ok-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // mkstemp creates the file and returns an open descriptor; only the name is needed here, because
  // File opens it again.
  close(fd);
  File f(name, "w");
  f.pf("1 2 3\n");
  EXPECT_TRUE(close_result(f, ms.sink()).is_ok());
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1 2 3");
  std::remove(name);
  // A File that was not opened has nothing to lose, so closing it must succeed without a message.
  File never;
  EXPECT_TRUE(close_result(never, ms.sink()).is_ok());
  EXPECT_EQ(ms.console(), "");
}

// Returns the whole file, or an empty string if it cannot be opened, so a missing file fails a
// comparison with expected text.
std::string slurp(const std::string& name) {
  std::ifstream in(name);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// How a result file written over an earlier one ends.
enum class Ending { kClosed, kAbandoned, kWriteFails, kInterrupted, kInterruptedKept };

// One way of ending a result file and which of the two texts must then stand under its name.
struct ResultCase {
  const char* label;
  Ending ending;
  bool replaced;  // the new text is then under the name, else the earlier one
};

// A new result file is written under ".NAME.partial" and becomes NAME only
// when closed without error; however else it ends, NAME stays the earlier
// file and no temporary file is left.
TEST(ResultFile, AnEarlierFileStaysUntilTheNewOneIsComplete) {
  const ResultCase kCases[] = {
      {"closed", Ending::kClosed, true},
      {"destroyed before its close", Ending::kAbandoned, false},
      {"its writes fail", Ending::kWriteFails, false},
      {"a signal's cleanup", Ending::kInterrupted, false},
      {"a signal's cleanup of a kept file", Ending::kInterruptedKept, true},
  };
  for (const ResultCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const testsupport::ScopedTempDir scratch("movra-result");
    ASSERT_TRUE(scratch.ok());
    const std::string& dir = scratch.path();
    const std::string name = dir + "/prun.txt";
    const std::string partial = dir + "/.prun.txt.partial";
    std::ofstream(name) << "earlier\n";
    // The link takes the temporary name before File opens it, so the writes reach the full device
    // while the earlier file stays a normal one.
    if (c.ending == Ending::kWriteFails) {
      ASSERT_EQ(symlink("/dev/full", partial.c_str()), 0);
    }
    testsupport::MemSink ms;
    {
      // The inner scope destroys the File before the checks below. For kAbandoned the destructor
      // is the only thing that ends the file.
      File f(name, "w");
      ASSERT_TRUE(f.is_open());
      EXPECT_EQ(f.written_path(), partial);
      f.pf("new %d\n", 1);
      f.flush();
      // After the flush the new text has left the buffer, so an unchanged earlier file shows that
      // it went elsewhere.
      EXPECT_EQ(slurp(name), "earlier\n") << "touched before complete";
      switch (c.ending) {
        case Ending::kClosed:
          EXPECT_TRUE(close_result(f, ms.sink()).is_ok());
          ASSERT_EQ(ms.sink().written.size(), 1u);
          EXPECT_EQ(ms.sink().written[0].path, name);
          // The text "new 1\n" is 6 bytes long.
          EXPECT_EQ(ms.sink().written[0].bytes, 6);
          break;
        case Ending::kAbandoned:
          break;
        case Ending::kWriteFails:
          f.pf("%s\n", std::string(100000, 'x').c_str());
          EXPECT_EQ(close_result(f, ms.sink()).code, ExitStatus::kFailure);
          EXPECT_TRUE(ms.sink().written.empty());
          break;
        case Ending::kInterruptedKept:
          // The mark must be set before the cleanup runs, hence the fall through to the next case.
          f.keep_on_interrupt();
          [[fallthrough]];
        case Ending::kInterrupted:
          clean_partials_for_interrupt();
          break;
      }
    }
    EXPECT_EQ(slurp(name), c.replaced ? "new 1\n" : "earlier\n");
    struct stat sb;
    EXPECT_NE(lstat(partial.c_str(), &sb), 0) << "the temporary file is left";
    std::remove(name.c_str());
    // rmdir refuses a directory that is not empty, so this also catches leftovers under names the
    // test does not know.
    ASSERT_EQ(rmdir(dir.c_str()), 0) << "a file is left";
  }
}

}  // namespace
}  // namespace movra
