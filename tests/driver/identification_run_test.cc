// Whole runs on simulated surveys that cannot identify a parameter: the run
// names the transition and the parameter, and stops before the fit with the
// failure status; no Powell iteration is made. Asked to go on, the fit names
// the parameters at implausible values. A model with two identical
// covariates passes the observed-transition checks, but its Hessian is not
// positive definite and names the redundant coefficients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

// Runs movra-sim with `args`, its output into `log`; returns the exit status.
int run_sim(const std::vector<std::string>& args, const std::string& log) {
  return run_program_args(std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim", "", args, log);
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
  // Recovery from state 2 never happens: its parameters run away.
  EXPECT_NE(console.find("Warning: parameter a21 = "), std::string::npos) << console;
  EXPECT_NE(console.find("the transition almost never happens at some ages of the data"),
            std::string::npos);
  EXPECT_EQ(console.find("Warning: parameter a12 = "), std::string::npos);
  EXPECT_NE(console.find("Hessian: the second derivatives of a21 b21 c21 are not finite"),
            std::string::npos);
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

// The fixes that the stopped run suggests, given as they are printed,
// identify the model: the run completes with a positive-definite Hessian,
// for a covariate level without a transition (1->3 and 2->3 never with
// V1=1) and for a transition never observed (2->1).
TEST_F(UnidentifiedRun, TheSuggestedFixesIdentifyTheModel) {
  struct Case {
    const char* name;
    const char* truth;
    const char* fixes;
  };
  const Case kCases[] = {
      {"a level without events",
       "12 -13 0.1 0.4\n13 -12.7 0.09 -200\n21 -2.2 -0.03 -0.3\n23 -11 0.08 -200\n",
       "--fix c13=-20 --fix c23=-20"},
      {"a transition never observed",
       "12 -13 0.1 0.4\n13 -12.7 0.09 0.3\n21 -200 0 0\n23 -11 0.08 0.3\n",
       "--fix a21=-20 --fix b21=0 --fix c21=0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int status = 0;
    std::string console = run(c.truth, &status, {"--batch", "--no-graphs"});
    EXPECT_EQ(status, 2) << console;
    const std::string head = "With all these fixes the data identify the model: run with ";
    const std::size_t at = console.find(head);
    ASSERT_NE(at, std::string::npos) << console;
    const std::string fixes =
        console.substr(at + head.size(), console.find('\n', at) - at - head.size());
    EXPECT_EQ(fixes, c.fixes);
    std::vector<std::string> args = {"--batch", "--no-graphs"};
    std::istringstream words(fixes);
    for (std::string w; words >> w;) args.push_back(w);
    args.push_back("sim.par");
    status = run_movra_args(dir_, args, dir_ + "/console.txt");
    console = read_binary(dir_ + "/console.txt");
    EXPECT_EQ(status, 0) << console;
    EXPECT_EQ(console.find("cannot be estimated"), std::string::npos) << console;
    EXPECT_NE(console.find("Hessian: positive definite: the standard errors are valid\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(console.find("Warning: parameter"), std::string::npos) << console;
  }
}

// 400 people with two covariates, the second overwritten by a copy of the
// first, fitted with the model V1+V2: only c + d of each transition is
// determined.
TEST_F(UnidentifiedRun, TwoIdenticalCovariatesGiveAHessianNamingThemAndNoStandardErrors) {
  EXPECT_EQ(run_sim({"--out", dir_ + "/sim", "--n", "400", "--ncov", "2", "--model", "V1+V2",
                     "--waves", "3", "--interval", "24", "--stepm", "12", "--seed", "14"},
                    dir_ + "/movra-sim.out"),
            0);
  {
    std::ifstream in(dir_ + "/sim.txt");
    std::ostringstream copy;
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      std::vector<std::string> f;
      for (std::string x; fields >> x;) f.push_back(x);
      ASSERT_GT(f.size(), 3u);
      f[2] = f[1];  // V2 := V1
      for (std::size_t k = 0; k < f.size(); ++k) copy << (k ? " " : "") << f[k];
      copy << "\n";
    }
    std::ofstream(dir_ + "/sim.txt") << copy.str();
  }
  const std::string console_file = dir_ + "/console.txt";
  const int status = run_movra_args(dir_, {"--batch", "--no-graphs", "sim.par"}, console_file);
  const std::string console = read_binary(console_file);
  EXPECT_EQ(status, exit_code(ExitStatus::kInvalidCovariance)) << console;
  EXPECT_NE(console.find("Hessian: not positive definite ("), std::string::npos) << console;
  EXPECT_NE(console.find("Hessian: the data do not determine the parameter(s) c12 d12 c13 d13 "
                         "c21 d21 c23 d23 ("),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("; not determined by the data: c12 d12 c13 d13 c21 d21 c23 d23\n"),
            std::string::npos);
  // Every standard error of the summary is flagged, none of estimates.csv kept.
  EXPECT_NE(console.find("\nb12   1->2                 age "), std::string::npos);
  EXPECT_NE(console.find("! not valid: the Hessian is not positive definite"), std::string::npos);
  const std::string csv = read_binary(dir_ + "/sim/csv/estimates.csv");
  EXPECT_EQ(csv.find(",true,free\r\n"), std::string::npos) << csv;
  int invalid = 0;
  for (std::size_t at = csv.find(",,,,,,"); at != std::string::npos;
       at = csv.find(",,,,,,", at + 1))
    ++invalid;
  EXPECT_EQ(invalid, 16) << csv;  // se, lower, upper, z, p_value empty for all 16 parameters
  EXPECT_NE(csv.find("\r\n1,2,age,b12,"), std::string::npos) << csv;
}

}  // namespace
}  // namespace movra
