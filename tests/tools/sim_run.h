// Runs the movra-sim program for the tests: argument vector, stdin from
// /dev/null, stdout and stderr captured into files of a scratch directory.
#ifndef MOVRA_TESTS_TOOLS_SIM_RUN_H_
#define MOVRA_TESTS_TOOLS_SIM_RUN_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/scoped_temp_dir.h"

namespace movra::sim::testing_support {

inline std::string slurp(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// A fresh directory under /tmp, removed with its content at destruction.
using ScratchDir = testsupport::ScopedTempDir;

struct RunResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out, err;
};

// Runs movra-sim with `args` in directory `dir`.
inline RunResult run_sim(const std::string& dir, const std::vector<std::string>& args) {
  const std::string prog = std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(prog.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::string out = dir + "/.stdout", err = dir + "/.stderr";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  RunResult r;
  pid_t pid = 0;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace movra::sim::testing_support

#endif  // MOVRA_TESTS_TOOLS_SIM_RUN_H_
