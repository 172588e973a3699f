// A run over the results of an earlier one: the golden run is made once,
// then run again in the same folder, ending in one of three ways. Whatever
// the ending, no file is presented as complete that is not: no temporary
// file (".NAME.partial") is left, every earlier file the rerun did not
// complete is byte for byte the earlier one, and the manifest lists exactly
// the files the rerun completed (none after a stop by a signal: the earlier
// manifest is removed, since the folder now mixes two runs).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";

// The contents of every regular file under `root`, by relative path.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = read_binary(e.path());
  return files;
}

void replace_in_file(const fs::path& p, const std::string& from, const std::string& to) {
  std::string text = read_binary(p);
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(p, std::ios::binary) << text;
}

// The manifest's "bytes name" lines, by name.
std::map<std::string, long long> manifest_entries(const std::string& text) {
  std::map<std::string, long long> entries;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t sp = line.find(' ');
    entries[line.substr(sp + 1)] = std::stoll(line.substr(0, sp));
  }
  return entries;
}

enum class Ending {
  kMistypedDatafile,  // datafile= names no file: the run stops before any result
  kTerminated,        // SIGTERM during the estimation of a survey of some seconds
  kComplete,          // the same run again
};

struct RerunCase {
  const char* label;
  Ending ending;
};

const RerunCase kCases[] = {
    {"mistyped datafile", Ending::kMistypedDatafile},
    {"SIGTERM during the estimation", Ending::kTerminated},
    {"complete rerun", Ending::kComplete},
};

class Rerun : public ScratchDirTest {
 protected:
  // Starts movra on golden.par in `work` (no gnuplot on PATH), output into
  // `out`; returns its process id.
  pid_t start_movra(const fs::path& work, const std::string& out) {
    const std::string prog = std::string(MOVRA_BINARY_DIR) + "/src/driver/movra";
    std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>("--batch"),
                               const_cast<char*>("golden.par"), nullptr};
    std::string path_var = "PATH=" + dir_ + "/no-programs";
    std::vector<char*> env = {path_var.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addchdir_np(&fa, work.c_str());
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }
};

TEST_F(Rerun, NoFileIsPresentedAsCompleteThatIsNotAndEarlierResultsStayIntact) {
  for (const RerunCase& c : kCases) {
    SCOPED_TRACE(c.label);
    const fs::path work = fs::path(dir_) / "run";
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(kGoldenDir + "/golden.par", work / "golden.par");
    fs::copy_file(kGoldenDir + "/golden.txt", work / "golden.txt");
    const std::string console = dir_ + "/console.txt";
    ASSERT_EQ(run_movra_args(work.string(), {"--batch", "golden.par"}, console), 0)
        << read_binary(console);
    const std::map<std::string, std::string> earlier = snapshot(work);
    ASSERT_TRUE(earlier.count("golden/manifest.txt"));

    int status = 0;
    switch (c.ending) {
      case Ending::kMistypedDatafile:
        replace_in_file(work / "golden.par", "datafile=golden.txt", "datafile=golden-typo.txt");
        status = run_movra_args(work.string(), {"--batch", "golden.par"}, console);
        EXPECT_NE(status, 0) << read_binary(console);
        break;
      case Ending::kTerminated: {
        // The golden model on 5,000 people with monthly steps: several
        // seconds of estimation.
        ASSERT_EQ(run_program_args(
                      std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim", "",
                      {"--out", (work / "big").string(), "--n", "5000", "--ncov", "1", "--model",
                       "V1", "--waves", "3", "--seed", "12", "--age-min", "60", "--age-max", "85"},
                      dir_ + "/sim.txt"),
                  0);
        replace_in_file(work / "golden.par", "datafile=golden.txt lastobs=300",
                        "datafile=big.txt lastobs=5000");
        replace_in_file(work / "golden.par", "stepm=12", "stepm=1");
        const pid_t pid = start_movra(work, console);
        ASSERT_GT(pid, 0);
        // The iterations file opens when the maximisation starts.
        const fs::path pow = work / "golden" / ".powrgolden.txt.partial";
        for (int i = 0; i < 600 && !fs::exists(pow); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(fs::exists(pow)) << read_binary(console);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        int ws = 0;
        ASSERT_EQ(waitpid(pid, &ws, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(ws)) << "the run ended before the signal:\n"
                                     << read_binary(console);
        EXPECT_EQ(WTERMSIG(ws), SIGTERM);
        break;
      }
      case Ending::kComplete:
        status = run_movra_args(work.string(), {"--batch", "golden.par"}, console);
        EXPECT_EQ(status, 0) << read_binary(console);
        break;
    }

    const std::map<std::string, std::string> after = snapshot(work);
    std::map<std::string, long long> listed;
    if (after.count("golden/manifest.txt")) {
      listed = manifest_entries(after.at("golden/manifest.txt"));
    } else {
      EXPECT_EQ(c.ending, Ending::kTerminated) << "a run that ended has its manifest";
    }
    for (const auto& [name, text] : after) {
      SCOPED_TRACE(name);
      EXPECT_FALSE(name.ends_with(".partial")) << "a temporary file is left";
      if (name == "golden/manifest.txt" || name == "golden.par" || name.starts_with("big"))
        continue;
      if (listed.count(name)) {
        EXPECT_EQ(listed.at(name), static_cast<long long>(text.size()));
      } else if (name == "golden.log") {
        // The log is this run's at every end, even a stop by a signal.
        EXPECT_TRUE(text.starts_with("Log filename:")) << text.substr(0, 200);
      } else {
        ASSERT_TRUE(earlier.count(name)) << "a file of neither run";
        // A stopped run leaves no manifest: the files it completed before
        // the signal may differ, the others may not (checked below).
        if (c.ending != Ending::kTerminated) {
          EXPECT_TRUE(text == earlier.at(name)) << "an earlier file changed without being listed";
        }
      }
    }
    // Every file the manifest lists is there.
    for (const auto& [name, bytes] : listed) EXPECT_TRUE(after.count(name)) << name;

    switch (c.ending) {
      case Ending::kMistypedDatafile:
        // The run stops before creating anything: every file but the edited
        // parameter file, the log and the manifest included, is the earlier
        // run's.
        for (const auto& [name, text] : earlier)
          if (name != "golden.par") {
            EXPECT_TRUE(after.count(name) && after.at(name) == text) << name;
          }
        EXPECT_EQ(after.size(), earlier.size());
        EXPECT_NE(read_binary(console).find("cannot open golden-typo.txt: No such file or directory"),
                  std::string::npos);
        break;
      case Ending::kTerminated:
        // The files completed after the estimation are the earlier ones.
        for (const char* name :
             {"rgolden.par", "orgolden.txt", "golden.htm", "golden.gp", "golden/powrgolden.txt",
              "golden/plrgolden.txt", "golden/ergolden.txt", "golden-summary.html"})
          EXPECT_EQ(after.at(name), earlier.at(name)) << name;
        EXPECT_NE(after.at("golden.log").find("datafile=big.txt"), std::string::npos);
        break;
      case Ending::kComplete:
        // Every file but the inputs and the manifest itself.
        EXPECT_EQ(listed.size(), after.size() - 3) << after.at("golden/manifest.txt");
        break;
    }
  }
}

}  // namespace
}  // namespace movra
