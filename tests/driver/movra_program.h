// Runs the movra program for the whole-run tests: argument vector, standard
// input closed, standard output and error into one file, and a PATH on which
// no gnuplot or viewer is found (so that the end of the run does not depend
// on what the machine has installed).
#ifndef MOVRA_TESTS_DRIVER_MOVRA_PROGRAM_H_
#define MOVRA_TESTS_DRIVER_MOVRA_PROGRAM_H_

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movra {

inline std::string read_binary(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs movra in `dir` on `par`; its console goes to the file `out`.
// Returns the exit status, -1 when it did not exit normally.
inline int run_movra(const std::string& dir, const std::string& par, const std::string& out) {
  const std::string prog = std::string(MOVRA_BINARY_DIR) + "/src/driver/movra";
  std::vector<char*> argv = {const_cast<char*>(prog.c_str()), const_cast<char*>(par.c_str()),
                             nullptr};
  std::string path_var = "PATH=" + dir + "/no-programs";
  std::vector<char*> env = {path_var.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  int status = -1;
  pid_t pid = 0;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), env.data()) == 0) {
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

}  // namespace movra

#endif  // MOVRA_TESTS_DRIVER_MOVRA_PROGRAM_H_
