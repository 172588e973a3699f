// Whole runs with forbidden moves on a simulated incidence model without
// recovery (2 live states and a death, model V1: 2 -> 1 never happens,
// movra-sim --forbid 2-1): the fit recovers its truth, the forbidden move
// has probability 0 in every table and no parameters, the result parameter
// file carries the structure, and wrong structures stop the run before the
// fit with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

int run_sim(const std::vector<std::string>& args, const std::string& log) {
  return run_program_args(std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim", "", args, log);
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  if (!f.empty() && !f.back().empty() && f.back().back() == '\r') f.back().pop_back();
  if (!line.empty() && line.back() == ',') f.emplace_back();
  return f;
}

// The records of a CSV file, each as column name -> field.
std::vector<std::map<std::string, std::string>> records(const std::string& text) {
  std::stringstream in(text);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = fields(line);
  std::vector<std::map<std::string, std::string>> r;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    std::map<std::string, std::string> rec;
    for (std::size_t c = 0; c < header.size() && c < f.size(); ++c) rec[header[c]] = f[c];
    r.push_back(rec);
  }
  return r;
}

// The number of the fit.csv column `name`.
double fit_value(const std::string& dir, const std::string& name) {
  const auto fit = records(read_binary(dir + "/csv/fit.csv"));
  return fit.empty() ? NAN : std::atof(fit[0].at(name).c_str());
}

class ForbiddenRun : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ASSERT_EQ(run_sim({"--out", dir_ + "/sim", "--n", "2000", "--ncov", "1", "--model", "V1",
                       "--seed", "11", "--forbid", "2-1"},
                      dir_ + "/sim.out"),
              0)
        << read_binary(dir_ + "/sim.out");
  }
  // Runs movra --batch --no-graphs `options` `par`; the console in *console.
  int run(const std::vector<std::string>& options, std::string* console,
          const std::string& par = "sim.par") {
    std::vector<std::string> args = {"--batch", "--no-graphs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(par);
    const int status = run_movra_args(dir_, args, dir_ + "/console.txt");
    *console = read_binary(dir_ + "/console.txt");
    return status;
  }
};

// The true parameters of sim-truth.par by label ("a12" ...), the forbidden
// ones absent.
std::map<std::string, double> truth(const std::string& path) {
  std::map<std::string, double> t;
  std::istringstream in(read_binary(path));
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 3 || line[0] == '#' || line[2] != ' ') continue;
    if (line.find("NaNq") != std::string::npos) continue;
    std::istringstream w(line.substr(3));
    double x = 0;
    for (const char c : {'a', 'b', 'c'})
      if (w >> x) t[std::string(1, c) + line.substr(0, 2)] = x;
    if (t.size() >= 9) break;  // the parameter block only
  }
  return t;
}

TEST_F(ForbiddenRun, RecoversTheTruthWithTheMoveAtAnExactZero) {
  std::string console;
  ASSERT_EQ(run({"--forbid", "2-1", "--optimizer", "bfgs", "--draws", "50"}, &console), 0)
      << console;
  EXPECT_NE(console.find("Forbidden moves (probability 0 at every age, no parameters): 2-1\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Hessian: positive definite: the standard errors are valid\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("a21   2->1                 intercept             -          -"),
            std::string::npos)
      << console;

  // Every estimated parameter within 3 SE of its truth; the forbidden ones
  // have neither an estimate nor an SE.
  const std::map<std::string, double> t = truth(dir_ + "/sim-truth.par");
  ASSERT_EQ(t.size(), 9u);
  int forbidden = 0;
  for (const auto& r : records(read_binary(dir_ + "/sim/csv/estimates.csv"))) {
    SCOPED_TRACE(r.at("label"));
    if (r.at("from") == "2" && r.at("to") == "1") {
      EXPECT_EQ(r.at("role"), "forbidden");
      EXPECT_EQ(r.at("estimate"), "");
      EXPECT_EQ(r.at("se"), "");
      ++forbidden;
      continue;
    }
    EXPECT_EQ(r.at("role"), "free");
    const double est = std::atof(r.at("estimate").c_str()), se = std::atof(r.at("se").c_str());
    EXPECT_LT(std::fabs(est - t.at(r.at("label"))), 3 * se) << est << " +- " << se;
  }
  EXPECT_EQ(forbidden, 3);
  // AIC and BIC count the 9 free parameters.
  const double m2 = fit_value(dir_ + "/sim", "minus_two_log_likelihood");
  EXPECT_NEAR(fit_value(dir_ + "/sim", "aic"), m2 + 18, 1e-6);
  EXPECT_EQ(fit_value(dir_ + "/sim", "free_parameters"), 9);

  // The one-step probability of 2 -> 1 is 0 at every age, in the tidy
  // table and in the legacy "prob" file (column p2-1, the fourth).
  int rows = 0;
  for (const auto& r : records(read_binary(dir_ + "/sim/csv/probabilities_onestep.csv"))) {
    if (r.at("from") != "2" || r.at("to") != "1") continue;
    EXPECT_EQ(r.at("probability"), "0") << r.at("age");
    // Every parameter vector drawn forbids it too.
    EXPECT_EQ(r.at("sim_lower"), "0") << r.at("age");
    EXPECT_EQ(r.at("sim_upper"), "0") << r.at("age");
    ++rows;
  }
  EXPECT_GT(rows, 10);
  std::istringstream prob(read_binary(dir_ + "/sim/probrsim.txt"));
  rows = 0;
  for (std::string line; std::getline(prob, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream w(line);
    std::vector<std::string> v;
    for (std::string x; w >> x;)
      if (x != "(") v.push_back(x);  // an SE is "(  1.5e-03)"
    ASSERT_GT(v.size(), 12u) << line;
    EXPECT_EQ(v[1 + 2 * 3], "0.000e+00") << line;  // age, then (p, (se)) pairs
    ++rows;
  }
  EXPECT_GT(rows, 10);

  // The result parameter file writes the move as missing values and names
  // the structure in its names block.
  const std::string res = read_binary(dir_ + "/rsim.par");
  EXPECT_NE(res.find("\n21 NaNq NaNq NaNq \n"), std::string::npos) << res;
  EXPECT_NE(res.find("\nforbid=2-1\n"), std::string::npos);
}

// Forbidding a move that the data never show costs nothing: the same
// -2 log L as the unrestricted fit, whose 2 -> 1 runs off to the boundary.
TEST_F(ForbiddenRun, HasTheLikelihoodOfTheUnrestrictedFitAtItsBoundary) {
  std::string console;
  ASSERT_EQ(run({"--forbid", "2-1", "--optimizer", "bfgs"}, &console), 0) << console;
  const double restricted = fit_value(dir_ + "/sim", "minus_two_log_likelihood");
  // Without --forbid, the identification check names the move and
  // suggests both ways out.
  EXPECT_EQ(run({"--optimizer", "bfgs"}, &console), 2) << console;
  EXPECT_NE(console.find("  Or, if the model does not allow the move, forbid it: --forbid 2-1"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("forbid them instead: run with --forbid 2-1\n"), std::string::npos)
      << console;
  run({"--optimizer", "bfgs", "--allow-unidentified"}, &console);
  const double free_fit = fit_value(dir_ + "/sim", "minus_two_log_likelihood");
  ASSERT_TRUE(std::isfinite(restricted) && std::isfinite(free_fit)) << console;
  EXPECT_LE(free_fit, restricted + 1e-3);
  EXPECT_LT(restricted - free_fit, 0.01);
}

// The result parameter file fed back with mle=0, and without --forbid,
// gives the same tables (to the rounding of its six decimals); so does the
// truth file, whose forbidden line is NaNq.
TEST_F(ForbiddenRun, TheResultParameterFileFedBackGivesTheSameTables) {
  std::string console;
  ASSERT_EQ(run({"--forbid", "2-1", "--optimizer", "bfgs"}, &console), 0) << console;
  const auto first = records(read_binary(dir_ + "/sim/csv/expectancies.csv"));
  ASSERT_EQ(run({}, &console, "rsim.par"), 0) << console;
  EXPECT_NE(console.find("Forbidden moves (probability 0 at every age, no parameters): 2-1\n"),
            std::string::npos)
      << console;
  const auto back = records(read_binary(dir_ + "/rsim/csv/expectancies.csv"));
  ASSERT_EQ(back.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k)
    for (const char* col : {"expectancy", "se"}) {
      const double a = std::atof(first[k].at(col).c_str()), b = std::atof(back[k].at(col).c_str());
      EXPECT_NEAR(a, b, 1e-3 * std::fabs(a) + 1e-6) << k << " " << col;
    }
  for (const auto& r : records(read_binary(dir_ + "/rsim/csv/probabilities_onestep.csv"))) {
    if (r.at("from") != "2" || r.at("to") != "1") continue;
    EXPECT_EQ(r.at("probability"), "0");
  }

  ASSERT_EQ(run({}, &console, "sim-truth.par"), 0) << console;
  EXPECT_NE(console.find("Forbidden moves (probability 0 at every age, no parameters): 2-1\n"),
            std::string::npos)
      << console;
}

TEST_F(ForbiddenRun, WrongStructuresAreRefusedWithTheirMessages) {
  // A copy of sim.par at yearly steps, and one with a names block.
  std::string par = read_binary(dir_ + "/sim.par");
  std::string yearly = par;
  yearly.replace(yearly.find("stepm=1 "), 8, "stepm=24 ");
  std::ofstream(dir_ + "/yearly.par") << yearly;
  std::ofstream(dir_ + "/keyed.par") << par << "forbid=2to1\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* par;
    const char* message;
  };
  const Case cases[] = {
      {"a death state as origin",
       {"--forbid", "3-1"},
       "sim.par",
       "--forbid 3-1: only a move from a live state (1 to 2) to another state (1 to 3) can be "
       "forbidden\n"},
      {"a state the model does not have",
       {"--forbid", "1-4"},
       "sim.par",
       "--forbid 1-4: only a move from a live state (1 to 2) to another state (1 to 3) can be "
       "forbidden\n"},
      {"no way out",
       {"--forbid", "2-1,2-3"},
       "sim.par",
       "The forbidden moves 2-1,2-3 leave state 2 no way out (every move from it is forbidden): "
       "allow one of them, or remove the state\n"},
      {"a fixed label that disappears",
       {"--forbid", "2-1", "--fix", "b21=0"},
       "sim.par",
       "--fix: parameter 'b21' belongs to the forbidden move 2-1 (--forbid or forbid=), which "
       "has no parameters: drop 'b21' or allow the move\n"},
      {"a shared label that disappears",
       {"--forbid", "2-1", "--equal", "c12,c21"},
       "sim.par",
       "--equal: parameter 'c21' belongs to the forbidden move 2-1 (--forbid or forbid=), which "
       "has no parameters: drop 'c21' or allow the move\n"},
      {"a state never reached",
       {"--forbid", "1-2"},
       "sim.par",
       "the allowed moves never lead there\n"},
      {"too few steps",
       {"--forbid", "2-1,1-3"},
       "yearly.par",
       "from state 1 to 3 in 1 step(s) of 24 months: the allowed moves need at least 2 steps\n"},
      {"a malformed key", {}, "keyed.par", "forbid=: expected a move I-J such as 1-3"},
      {"a malformed option",
       {"--forbid", "2-2"},
       "sim.par",
       "option '--forbid': expected a move between two states, found '2-2' (staying is always "
       "allowed)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string console;
    EXPECT_EQ(run(c.options, &console, c.par), 2) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_EQ(console.find("Powell iter"), std::string::npos);  // nothing fitted
  }
  // An impossible interval names the person and the waves, and the run
  // says what to change.
  std::string console;
  run({"--forbid", "1-2"}, &console);
  EXPECT_NE(console.find("Impossible interval: individual "), std::string::npos) << console;
  EXPECT_NE(console.find("The forbidden moves 1-2 make "), std::string::npos) << console;
}

}  // namespace
}  // namespace movra
