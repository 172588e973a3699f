/*
 * Checks the paired console and log output, and how closing a result file turns a write error into
 * a failure status. In-memory sinks capture both streams, while the result files are real ones
 * under /tmp.
 */
#include "numeric/sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../support/mem_sink.h"

namespace movra {
namespace {

TEST(Sink, BothWritesTheConsoleAndTheLogEachWithItsToken) {
  testsupport::MemSink ms;
  ms.sink().both("x=%4.1f %d\n", std::nan(""), 3);
  ms.sink().con("only here\n");
  // The same NaN is spelled NaNq on the console and NaNQ in the log, so the two texts are compared
  // separately.
  EXPECT_EQ(ms.console(), "x=NaNq 3\nonly here\n");
  EXPECT_EQ(ms.log(), "x=NaNQ 3\n");
}

TEST(CloseResult, AFileThatCannotBeWrittenIsReportedAndRemoved) {
  char tmpl[] = "/tmp/movra-sink-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string link = dir + "/prun.txt";
  // Opening /dev/full succeeds but writing to it fails with "no space left", which gives a write
  // error without filling a disk.
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  testsupport::MemSink ms;
  File f(link, "w");
  ASSERT_TRUE(f.is_open());
  f.pf("%s\n", std::string(100000, 'x').c_str());
  const Status s = close_result(f, ms.sink());
  EXPECT_EQ(s.kind, Status::Kind::kExit);
  EXPECT_EQ(s.code, kFailureExitStatus);
  EXPECT_NE(ms.console().find("Problem writing result file " + link), std::string::npos)
      << ms.console();
  EXPECT_EQ(ms.console(), ms.log());
  struct stat sb;
  // lstat looks at the link itself, whereas the stat below follows a path to its target: only the
  // link may go.
  EXPECT_NE(lstat(link.c_str(), &sb), 0) << "the incomplete result is still there";
  EXPECT_EQ(stat("/dev/full", &sb), 0) << "the device itself must stay";
  rmdir(dir.c_str());
}

TEST(CloseResult, ACompleteFileStaysAndAnUnopenedOneIsNoFailure) {
  testsupport::MemSink ms;
  char name[] = "/tmp/movra-sink-ok-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // mkstemp only reserves a unique name here; File opens it again by that name.
  close(fd);
  File f(name, "w");
  f.pf("1 2 3\n");
  EXPECT_TRUE(close_result(f, ms.sink()).is_ok());
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "1 2 3");
  std::remove(name);
  File never;
  EXPECT_TRUE(close_result(never, ms.sink()).is_ok());
  EXPECT_EQ(ms.console(), "");
}

}  // namespace
}  // namespace movra
