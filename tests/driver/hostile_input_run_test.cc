// Whole runs given names that are not what a reader expects: a FIFO, a
// device, a directory, a file with an endless line, and result names taken
// by directories. Each is refused with the name and the reason, status 2,
// and never blocks, exhausts memory or is silently skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/input_files.h"
#include "base/run_lock.h"
#include "base/status.h"
#include "config/file_names.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";

using HostileInputRun = ScratchDirTest;

TEST_F(HostileInputRun, CheckInputFileRefusesWhatNoReaderCanTake) {
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  fs::create_directory(dir_ + "/folder");
  std::ofstream(dir_ + "/long.txt") << "short\n" << std::string(5000, 'x') << "\n";
  std::ofstream(dir_ + "/fine.txt") << "a\n" << std::string(4096, 'y') << "\nlast, no line end";
  struct Case {
    const char* name;
    std::string path;
    std::string message;  // "" when accepted
  };
  const Case kCases[] = {
      {"a FIFO (the open would block)", dir_ + "/fifo",
       dir_ + "/fifo: not a regular file (a FIFO)"},
      {"a directory", dir_ + "/folder", dir_ + "/folder: not a regular file (a directory)"},
      {"/dev/zero, one endless line", "/dev/zero",
       "/dev/zero: not a regular file (a character device)"},
      {"a missing file", dir_ + "/none", dir_ + "/none: No such file or directory"},
      {"a line over the bound", dir_ + "/long.txt",
       dir_ + "/long.txt:2: line longer than 4096 bytes"},
      {"lines at the bound", dir_ + "/fine.txt", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string err;
    EXPECT_EQ(check_input_file(c.path, &err, 4096), c.message.empty());
    EXPECT_EQ(err, c.message);
  }
}

// Starts movra in `dir` (see spawn_program_args) without waiting.
pid_t spawn_movra(const std::string& dir, const std::vector<std::string>& args,
                  const std::string& out, int in_fd = -1, int close_fd = -1) {
  return spawn_program_args(std::string(MOVRA_BINARY_DIR) + "/src/driver/movra", dir, args, out,
                            in_fd, close_fd);
}

// Waits up to ten seconds for `pred`.
template <typename Pred>
bool wait_for(Pred pred) {
  for (int i = 0; i < 200; ++i) {
    if (pred()) return true;
    usleep(50000);
  }
  return pred();
}

// The golden inputs in `dir_`, with `args` before the parameter file name.
int run_golden(const std::string& dir, std::vector<std::string> args, std::string* console) {
  fs::copy_file(kGoldenDir + "/golden.par", dir + "/golden.par",
                fs::copy_options::overwrite_existing);
  fs::copy_file(kGoldenDir + "/golden.txt", dir + "/golden.txt",
                fs::copy_options::overwrite_existing);
  args.insert(args.begin(), "--batch");
  args.push_back("golden.par");
  const int rc = run_movra_args(dir, args, dir + "/console.txt");
  *console = read_binary(dir + "/console.txt");
  return rc;
}

TEST_F(HostileInputRun, AFixFileThatIsNoFileIsNamedBeforeAnythingRuns) {
  fs::create_directory(dir_ + "/fixes");
  struct Case {
    const char* name;
    std::string fix_file;
    std::string message;
  };
  const Case kCases[] = {
      {"a directory (once silently ignored)", dir_ + "/fixes",
       "option '--fix-file': " + dir_ + "/fixes: not a regular file (a directory)"},
      {"/dev/zero (once 2 GB, then bad_alloc)", "/dev/zero",
       "option '--fix-file': /dev/zero: not a regular file (a character device)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string console;
    EXPECT_EQ(run_golden(dir_, {"--fix-file", c.fix_file}, &console),
              exit_code(ExitStatus::kFailure));
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_FALSE(fs::exists(dir_ + "/golden"));
  }
}

TEST_F(HostileInputRun, AFifoOrAnEndlessLineAsInputStopsTheRun) {
  struct Case {
    const char* name;
    const char* par_from;  // replaced in golden.par
    const char* par_to;
    const char* message;
  };
  const Case kCases[] = {
      {"the data file a FIFO", "datafile=golden.txt", "datafile=fifo",
       "fifo: not a regular file (a FIFO)"},
      {"the data file /dev/zero", "datafile=golden.txt", "datafile=/dev/zero",
       "/dev/zero: not a regular file (a character device)"},
  };
  ASSERT_EQ(mkfifo((dir_ + "/fifo").c_str(), 0644), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string par = read_binary(kGoldenDir + "/golden.par");
    par.replace(par.find(c.par_from), std::string(c.par_from).size(), c.par_to);
    std::ofstream(dir_ + "/run.par", std::ios::binary) << par;
    EXPECT_EQ(run_movra_args(dir_, {"--batch", "run.par"}, dir_ + "/console.txt"),
              exit_code(ExitStatus::kFailure));
    const std::string console = read_binary(dir_ + "/console.txt");
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
  }
  // The parameter file itself: a FIFO, and a file whose comment never ends.
  ASSERT_EQ(mkfifo((dir_ + "/pipe.par").c_str(), 0644), 0);
  EXPECT_EQ(run_movra_args(dir_, {"--batch", "pipe.par"}, dir_ + "/console.txt"),
            exit_code(ExitStatus::kFailure));
  EXPECT_NE(read_binary(dir_ + "/console.txt").find("pipe.par: not a regular file (a FIFO)"),
            std::string::npos);
  std::ofstream(dir_ + "/long.par", std::ios::binary)
      << "# " << std::string(kMaxInputLine + 10, 'x') << "\n";
  EXPECT_EQ(run_movra_args(dir_, {"--batch", "long.par"}, dir_ + "/console.txt"),
            exit_code(ExitStatus::kFailure));
  EXPECT_NE(read_binary(dir_ + "/console.txt").find("long.par:1: line longer than 1048576 bytes"),
            std::string::npos);
}

TEST_F(HostileInputRun, AResultNameTakenByADirectoryFailsTheRunWithItsName) {
  struct Case {
    const char* name;
    const char* taken;  // made a directory before the run
    const char* message;
  };
  const Case kCases[] = {
      {"the summary page", "golden-summary.html", "Problem with the summary page"},
      {"a tidy table", "golden/csv/estimates.csv", "Problem with tidy table csv/estimates.csv"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string dir = dir_ + "/" + std::to_string(&c - kCases);
    fs::create_directories(dir + "/" + c.taken);
    std::string console;
    EXPECT_EQ(run_golden(dir, {"--no-graphs"}, &console), exit_code(ExitStatus::kFailure));
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_EQ(console.find("Summary page: golden-summary.html"), std::string::npos);
  }
}

TEST_F(HostileInputRun, ARerunKilledMidwayLeavesNoManifestOfTheEarlierRun) {
  // A SIGKILL runs no handler: the earlier manifest, which gives the sizes of
  // files the rerun may already have replaced, must be gone before the first
  // of them is. The rerun is held at its exit prompt (its data file has a
  // line too short; standard input a pipe kept open) and killed there.
  std::string console;
  ASSERT_EQ(run_golden(dir_, {"--no-graphs"}, &console), 0) << console;
  ASSERT_TRUE(fs::exists(dir_ + "/golden/manifest.txt"));
  std::string par = read_binary(dir_ + "/golden.par");
  par.replace(par.find("datafile=golden.txt"), 19, "datafile=short.txt");
  std::ofstream(dir_ + "/golden.par", std::ios::binary) << par;
  std::ofstream(dir_ + "/short.txt", std::ios::binary) << "1 0 1 01/1920\n";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  const std::string out = dir_ + "/console.txt";
  const pid_t pid = spawn_movra(dir_, {"golden.par"}, out, in[0], in[1]);
  close(in[0]);
  wait_for([&] { return read_binary(out).find("Type") != std::string::npos; });
  EXPECT_NE(read_binary(out).find("short.txt:1: expected"), std::string::npos) << read_binary(out);
  kill(pid, SIGKILL);
  int ws = 0;
  waitpid(pid, &ws, 0);
  close(in[1]);
  EXPECT_FALSE(fs::exists(dir_ + "/golden/manifest.txt"));
}

TEST_F(HostileInputRun, ASecondRunOfTheSameResultsStopsAtOnce) {
  // Two runs of one parameter file in one folder shared the temporary names
  // and both failed, one after its whole fit. The lock of the first (taken
  // here by the test) makes the second stop before it makes anything.
  RunLock first;
  std::string err;
  ASSERT_EQ(take_run_lock(dir_ + "/.golden.lock", &first, &err), LockResult::kTaken) << err;
  std::string console;
  EXPECT_EQ(run_golden(dir_, {"--no-graphs"}, &console), exit_code(ExitStatus::kFailure));
  EXPECT_NE(console.find("Another run is writing the results of golden.par (it holds the lock "),
            std::string::npos)
      << console;
  EXPECT_FALSE(fs::exists(dir_ + "/golden"));
  EXPECT_FALSE(fs::exists(dir_ + "/golden.log"));
  // Once it is released, a run takes it and leaves no lock file behind.
  first = RunLock{};
  EXPECT_FALSE(fs::exists(dir_ + "/.golden.lock"));
  EXPECT_EQ(run_golden(dir_, {"--no-graphs"}, &console), 0) << console;
  EXPECT_FALSE(fs::exists(dir_ + "/.golden.lock"));
}

TEST(ResultDirectoryProblem, GivesTheSystemsReasonWhenTheFolderCannotBeMade) {
  FileNames n;
  n.path = "/ro/";
  n.optionfilefiname = "/nonexistent-movra-dir/run1";
  EXPECT_EQ(result_directory_problem(n, EROFS),
            "expected a directory for the results named /nonexistent-movra-dir/run1 in /ro/, and "
            "it cannot be made: Read-only file system\n");
  EXPECT_EQ(result_directory_problem(n),
            "expected a directory for the results named /nonexistent-movra-dir/run1 in /ro/, found "
            "nothing (rename it or the parameter file)\n");
}

TEST_F(HostileInputRun, AnInterruptWhileGnuplotDrawsEndsItAndKeepsTheEarlierPictures) {
  // gnuplot went on drawing after the run had ended, and a picture it had
  // begun was left empty under its final name. A stand-in for gnuplot
  // writes every picture its commands name, or, once `slow` exists, begins
  // the first one and waits.
  fs::create_directories(dir_ + "/no-programs");
  {
    std::ofstream f(dir_ + "/no-programs/gnuplot");
    f << "#!/bin/sh\n"
         "dir=$(/usr/bin/sed -n \"s/^cd '\\(.*\\)' *$/\\1/p\" \"$1\" | /usr/bin/head -n 1)\n"
         "cd \"$dir\" || exit 1\n"
         "if [ -e slow ]; then\n"
         "  out=$(/usr/bin/sed -n 's/^set out \"\\([^\"]*\\)\".*/\\1/p' \"$1\" | /usr/bin/head -n 1)\n"
         "  : > \"$out\"\n"
         "  echo $$ > child.pid\n"
         "  /usr/bin/sleep 30\n"
         "  exit 0\n"
         "fi\n"
         "/usr/bin/sed -n 's/^set out \"\\([^\"]*\\)\".*/\\1/p' \"$1\" | while read -r out; do\n"
         "  echo picture > \"$out\"\n"
         "done\n";
  }
  fs::permissions(dir_ + "/no-programs/gnuplot", fs::perms::owner_all);
  std::string console;
  fs::copy_file(kGoldenDir + "/golden.par", dir_ + "/golden.par");
  fs::copy_file(kGoldenDir + "/golden.txt", dir_ + "/golden.txt");
  const std::string out = dir_ + "/console.txt";
  int ws = 0;
  pid_t pid = spawn_movra(dir_, {"--batch", "golden.par"}, out);
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << read_binary(out);
  std::vector<std::string> pictures;
  for (const auto& e : fs::directory_iterator(dir_ + "/golden"))
    if (e.path().extension() == ".png") pictures.push_back(e.path().string());
  ASSERT_GT(pictures.size(), 10u);

  std::ofstream(dir_ + "/slow") << "";
  pid = spawn_movra(dir_, {"--batch", "golden.par"}, out);
  ASSERT_TRUE(wait_for([&] { return !read_binary(dir_ + "/child.pid").empty(); }))
      << read_binary(out);
  const pid_t child = std::stoi(read_binary(dir_ + "/child.pid"));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
  EXPECT_TRUE(wait_for([&] { return kill(child, 0) != 0; })) << "gnuplot still runs";
  for (const std::string& p : pictures) EXPECT_EQ(read_binary(p), "picture\n") << p;
  for (const auto& e : fs::recursive_directory_iterator(dir_))
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
}

}  // namespace
}  // namespace movra
