// Whole runs on simulated surveys that cannot identify a parameter: the run
// names the transition and the parameter, and stops before the fit with the
// failure status; no Powell iteration is made.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

// Runs movra-sim with `args`, its output into `log`; returns the exit status.
int run_sim(const std::vector<std::string>& args, const std::string& log) {
  const std::string prog = std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim";
  std::vector<char*> argv = {const_cast<char*>(prog.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) status = WEXITSTATUS(ws);
  }
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

class UnidentifiedRun : public ScratchDirTest {
 protected:
  // Simulates 400 people of the model V1 under the true block `truth`
  // (monthly), fits them with yearly steps and returns the console.
  std::string run(const std::string& truth, int* status,
                  const std::vector<std::string>& options = {}) {
    std::ofstream(dir_ + "/truth.txt") << truth;
    const std::string sim_log = dir_ + "/movra-sim.out";
    EXPECT_EQ(run_sim({"--out", dir_ + "/sim", "--n", "400", "--ncov", "1", "--model", "V1",
                       "--waves", "3", "--interval", "24", "--stepm", "12", "--seed", "14",
                       "--truth", dir_ + "/truth.txt"},
                      sim_log),
              0)
        << read_binary(sim_log);
    const std::string console = dir_ + "/console.txt";
    std::vector<std::string> args = options;
    args.push_back("sim.par");
    *status = run_movra_args(dir_, args, console);
    return read_binary(console);
  }
};

TEST_F(UnidentifiedRun, NoRecoveryFromState2StopsNamingTheTransition) {
  int status = 0;
  const std::string console =
      run("12 -13 0.1 0.4\n13 -12.7 0.09 0.3\n21 -200 0 0\n23 -11 0.08 0.3\n", &status);
  EXPECT_EQ(status, 2) << console;
  EXPECT_NE(console.find("Transition 2->1 is never observed between usable waves: its "
                         "parameters a21 b21 c21 cannot be estimated"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("The run stops before the fit."), std::string::npos);
  EXPECT_EQ(console.find("Powell iter"), std::string::npos);
}

TEST_F(UnidentifiedRun, AskedToGoOnTheRunNamesTheParametersAndFits) {
  int status = 0;
  const std::string console =
      run("12 -13 0.1 0.4\n13 -12.7 0.09 0.3\n21 -200 0 0\n23 -11 0.08 0.3\n", &status,
          {"--batch", "--no-graphs", "--allow-unidentified"});
  EXPECT_NE(console.find("Transition 2->1 is never observed"), std::string::npos) << console;
  EXPECT_NE(console.find("Going on as asked"), std::string::npos) << console;
  EXPECT_EQ(console.find("The run stops before the fit."), std::string::npos);
  EXPECT_NE(console.find("Powell iter"), std::string::npos) << console;
}

TEST_F(UnidentifiedRun, NoDeathWithV1StopsNamingItsCoefficients) {
  int status = 0;
  const std::string console =
      run("12 -13 0.1 0.4\n13 -12.7 0.09 -200\n21 -2.2 -0.03 -0.3\n23 -11 0.08 -200\n", &status);
  EXPECT_EQ(status, 2) << console;
  EXPECT_NE(console.find("Transition 1->3 is observed only with V1=0 ("), std::string::npos)
      << console;
  EXPECT_NE(console.find("never with V1=1: the parameter c13 of the term V1 cannot be "
                         "estimated"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("never with V1=1: the parameter c23 of the term V1"), std::string::npos);
  EXPECT_EQ(console.find("Powell iter"), std::string::npos);
}

}  // namespace
}  // namespace movra
