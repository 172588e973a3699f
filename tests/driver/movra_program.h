// Runs the movra program for the whole-run tests: argument vector, standard
// input closed (or a file of the test's), standard output and error into one file, and a PATH on
// which no gnuplot or viewer is found (so that the end of the run does not depend on what the
// machine has installed).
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

extern char** environ;

namespace movra {

inline std::string read_binary(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Starts the program `prog` with the arguments `args` (after its name); its
// output and errors go to the file `out`, its standard input is the open
// file `stdin_fd` (shared with the caller, offset included) or, when it is
// negative, /dev/null; `close_fd`, when not negative, is closed in the child
// (the caller's end of a pipe). With `dir` not empty it runs there with a
// PATH on which no gnuplot or viewer is found (dir/no-programs, where a test
// may put stand-ins); else in the working directory with the caller's
// environment. Returns its pid without waiting, or -1 when it could not start.
inline pid_t spawn_program_args(const std::string& prog, const std::string& dir,
                                const std::vector<std::string>& args, const std::string& out,
                                int stdin_fd = -1, int close_fd = -1) {
  std::vector<char*> argv = {const_cast<char*>(prog.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string path_var = "PATH=" + dir + "/no-programs";
  std::vector<char*> env = {path_var.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdin_fd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdin_fd, 0);
  else
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (close_fd >= 0) posix_spawn_file_actions_addclose(&fa, close_fd);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(),
                             dir.empty() ? environ : env.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Runs the program as spawn_program_args starts it and waits for it.
// Returns the exit status, -1 when it did not exit normally.
inline int run_program_args(const std::string& prog, const std::string& dir,
                            const std::vector<std::string>& args, const std::string& out,
                            int stdin_fd = -1) {
  const pid_t pid = spawn_program_args(prog, dir, args, out, stdin_fd);
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid || !WIFEXITED(ws)) return -1;
  return WEXITSTATUS(ws);
}

// Runs movra in `dir` with the arguments `args` (see run_program_args).
inline int run_movra_args(const std::string& dir, const std::vector<std::string>& args,
                          const std::string& out, int stdin_fd = -1) {
  return run_program_args(std::string(MOVRA_BINARY_DIR) + "/src/driver/movra", dir, args, out,
                          stdin_fd);
}

// Runs movra in `dir` on `par`, without options.
inline int run_movra(const std::string& dir, const std::string& par, const std::string& out) {
  return run_movra_args(dir, {par}, out);
}

}  // namespace movra

#endif  // MOVRA_TESTS_DRIVER_MOVRA_PROGRAM_H_
