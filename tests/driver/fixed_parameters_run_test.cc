// Whole runs with fixed and shared parameters on simulated surveys (model
// V1: labels a12 b12 c12 a13 ... c23, 12 parameters): a fixed parameter
// keeps its value exactly in every output and has no variance; a shared
// group has one estimate, which recovers a truth whose effects are equal;
// a label the model does not have stops the run at once.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// -2 log L of two fits that should be the same fit, and what a fix at the
// limit the estimate runs to may cost.
constexpr Tolerance kSameFit{.abs = 0.01};
constexpr Tolerance kFixCost{.abs = 0.5};

int run_sim(const std::vector<std::string>& args, const std::string& log) {
  return run_program_args(std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim", "", args, log);
}

// The fields of a CSV line without quoted commas (the estimates of a model
// whose state names are numbers).
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream in(line);
  for (std::string x; std::getline(in, x, ',');) f.push_back(x);
  if (!f.empty() && !f.back().empty() && f.back().back() == '\r') f.back().pop_back();
  return f;
}

// The records of a CSV file, by the value of its column `key`, each as
// column name -> field.
std::map<std::string, std::map<std::string, std::string>> records(const std::string& text,
                                                                  const std::string& key) {
  std::stringstream in(text);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> header = fields(line);
  std::map<std::string, std::map<std::string, std::string>> r;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    std::map<std::string, std::string> rec;
    for (std::size_t c = 0; c < header.size() && c < f.size(); ++c) rec[header[c]] = f[c];
    r[rec[key]] = rec;
  }
  return r;
}

class ParameterRun : public ScratchDirTest {
 protected:
  // Simulates `n` people under the true block `truth` and runs movra on
  // them with `options` (--batch, --no-graphs first); returns the status,
  // the console in *console.
  int run(const std::string& truth, const std::vector<std::string>& sim_options,
          const std::vector<std::string>& options, std::string* console) {
    std::ofstream(dir_ + "/truth.txt") << truth;
    std::vector<std::string> sim = {"--out",   dir_ + "/sim", "--ncov",  "1",
                                    "--model", "V1",          "--truth", dir_ + "/truth.txt"};
    sim.insert(sim.end(), sim_options.begin(), sim_options.end());
    EXPECT_EQ(run_sim(sim, dir_ + "/sim.out"), 0) << read_binary(dir_ + "/sim.out");
    std::vector<std::string> args = {"--batch", "--no-graphs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("sim.par");
    const int status = run_movra_args(dir_, args, dir_ + "/console.txt");
    *console = read_binary(dir_ + "/console.txt");
    return status;
  }
};

const char kTruth[] = "12 -13 0.1 0.4\n13 -12.7 0.09 0.3\n21 -2.2 -0.03 -0.3\n23 -11 0.08 0.3\n";
const std::vector<std::string> kSmall = {"--n", "400",     "--waves", "3",      "--interval",
                                         "24",  "--stepm", "12",      "--seed", "14"};

// c23 fixed on the command line, b21 from a file: both stay at their
// values in the result parameter file, the iterations, the console and the
// estimates; their rows and columns of the covariance are 0; the others
// have standard errors, and the Hessian over the 10 free parameters is
// positive definite.
TEST_F(ParameterRun, AFixedParameterStaysAtItsValueAndLeavesTheCovariance) {
  std::ofstream(dir_ + "/fixes.txt") << "# from a file\nb21 -0.0125\n";
  std::string console;
  ASSERT_EQ(run(kTruth, kSmall, {"--fix", "c23=0.25", "--fix-file", dir_ + "/fixes.txt"}, &console),
            0)
      << console;
  EXPECT_NE(console.find("Fixed parameters (held at these values, not estimated): b21=-0.0125, "
                         "c23=0.25\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Hessian: positive definite: the standard errors are valid\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("(10 free parameters of 12"), std::string::npos) << console;
  EXPECT_NE(read_binary(dir_ + "/sim.log")
                .find("The Hessian is computed over the 10 free parameters: 1=a12 2=b12 3=c12 "
                      "4=a13 5=b13 6=c13 7=a21 8=c21 9=a23 10=b23\n"),
            std::string::npos);

  // The result parameter file: the estimates block keeps its format.
  const std::string res = read_binary(dir_ + "/rsim.par");
  const std::size_t block = res.find("\n21 ", res.find("model=V1"));
  ASSERT_NE(block, std::string::npos) << res;
  EXPECT_NE(res.find(" -0.012500 ", block), std::string::npos) << res.substr(block, 200);
  EXPECT_NE(res.find(" 0.250000 \n", block), std::string::npos) << res.substr(block, 200);
  // Every iteration shows the whole point: 12 values, b21 and c23 as fixed.
  std::istringstream pow(read_binary(dir_ + "/sim/powrsim.txt"));
  int rows = 0;
  for (std::string line; std::getline(pow, line);) {
    if (line.starts_with("#")) continue;
    std::istringstream w(line);
    std::vector<std::string> v;
    for (std::string x; w >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 15u) << line;  // iter, -2 log L, seconds, 12 parameters
    EXPECT_EQ(v[3 + 7], "-0.012500000000") << line;
    EXPECT_EQ(v[3 + 11], "0.250000000000") << line;
    ++rows;
  }
  EXPECT_GT(rows, 2);

  const auto est = records(read_binary(dir_ + "/sim/csv/estimates.csv"), "label");
  ASSERT_EQ(est.size(), 12u);
  for (const auto& [label, r] : est) {
    SCOPED_TRACE(label);
    const bool fixed = label == "b21" || label == "c23";
    EXPECT_EQ(r.at("role"), fixed ? "fixed" : "free");
    EXPECT_EQ(r.at("se").empty(), fixed);
    EXPECT_EQ(r.at("se_valid"), fixed ? "FALSE" : "TRUE");
  }
  EXPECT_EQ(std::stod(est.at("c23").at("estimate")), 0.25);
  EXPECT_EQ(std::stod(est.at("b21").at("estimate")), -0.0125);

  std::stringstream cov(read_binary(dir_ + "/sim/csv/covariance.csv"));
  std::string line;
  std::getline(cov, line);
  int zero = 0, nonzero = 0;
  while (std::getline(cov, line)) {
    const std::vector<std::string> f = fields(line);
    ASSERT_EQ(f.size(), 3u) << line;
    const bool touches = f[0] == "b21" || f[0] == "c23" || f[1] == "b21" || f[1] == "c23";
    if (touches) {
      EXPECT_EQ(std::stod(f[2]), 0.0) << line;
      ++zero;
    } else {
      nonzero += std::stod(f[2]) != 0.0;
    }
  }
  // Of the 78 elements of the lower triangle, b21 (8th) is in 8 + 4 and c23
  // (12th) in 12, Cov(c23, b21) in both.
  EXPECT_EQ(zero, 23);
  EXPECT_EQ(nonzero, 78 - 23);
}

// 1->2 and 1->3 have the same true effect of V1 (0.5), monthly steps as
// simulated: with --equal c12,c13 the two estimates are one, within 3
// standard errors of the truth, and their variances and covariance are that
// of the one free parameter; the criteria count 11 parameters.
TEST_F(ParameterRun, ASharedEffectRecoversAnEqualTruth) {
  std::string console;
  ASSERT_EQ(run("12 -11 0.09 0.5\n13 -11.5 0.09 0.5\n21 -1.5 -0.02 -0.3\n23 -10 0.08 0.3\n",
                {"--n", "1000", "--waves", "3", "--interval", "24", "--stepm", "1", "--seed", "8"},
                {"--equal", "c12,c13"}, &console),
            0)
      << console;
  EXPECT_NE(console.find("Shared parameters (one estimate for each group): c12=c13\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Hessian: positive definite: the standard errors are valid\n"),
            std::string::npos);
  const auto est = records(read_binary(dir_ + "/sim/csv/estimates.csv"), "label");
  const auto& c12 = est.at("c12");
  const auto& c13 = est.at("c13");
  EXPECT_EQ(c12.at("estimate"), c13.at("estimate"));
  EXPECT_EQ(c12.at("se"), c13.at("se"));
  EXPECT_EQ(c12.at("role"), "shared");
  EXPECT_EQ(est.at("c23").at("role"), "free");
  const double x = std::stod(c12.at("estimate")), se = std::stod(c12.at("se"));
  EXPECT_LT(std::fabs(x - 0.5), 3 * se) << x << " +- " << se;

  std::stringstream cov(read_binary(dir_ + "/sim/csv/covariance.csv"));
  std::map<std::string, double> c;
  std::string line;
  std::getline(cov, line);
  while (std::getline(cov, line)) {
    const std::vector<std::string> f = fields(line);
    c[f[0] + "," + f[1]] = std::stod(f[2]);
  }
  EXPECT_EQ(c.at("c12,c12"), c.at("c13,c13"));
  EXPECT_EQ(c.at("c13,c12"), c.at("c12,c12"));
  EXPECT_EQ(c.at("c13,a12"), c.at("c12,a12"));

  const auto fit = records(read_binary(dir_ + "/sim/csv/fit.csv"), "parameters");
  ASSERT_EQ(fit.count("12"), 1u);
  EXPECT_EQ(fit.at("12").at("free_parameters"), "11");
}

// BFGS works over the free parameters as Powell does (its gradient reduced
// by the map): the fixed value and the shared estimate hold, and both reach
// the same maximum.
TEST_F(ParameterRun, BfgsKeepsTheFixedAndSharedParametersAndReachesPowellsMaximum) {
  double m2[2] = {0, 0};
  int at = 0;
  for (const char* optimizer : {"powell", "bfgs"}) {
    SCOPED_TRACE(optimizer);
    std::string console;
    ASSERT_EQ(run(kTruth, kSmall,
                  {"--optimizer", optimizer, "--fix", "c23=0.25", "--equal", "c12,c13"}, &console),
              0)
        << console;
    const auto est = records(read_binary(dir_ + "/sim/csv/estimates.csv"), "label");
    EXPECT_EQ(std::stod(est.at("c23").at("estimate")), 0.25);
    EXPECT_EQ(est.at("c12").at("estimate"), est.at("c13").at("estimate"));
    const std::string head = "-2 log L = ";
    const std::size_t p = console.find(head);
    ASSERT_NE(p, std::string::npos) << console;
    m2[at++] = std::stod(console.substr(p + head.size()));
  }
  EXPECT_CLOSE(m2[0], m2[1], kSameFit);
}

// Every parameter fixed: nothing to minimise nor to differentiate; the run
// completes with the likelihood at that point and no standard error.
TEST_F(ParameterRun, EveryParameterFixedLeavesNothingToEstimate) {
  std::vector<std::string> options;
  for (const char* l :
       {"a12", "b12", "c12", "a13", "b13", "c13", "a21", "b21", "c21", "a23", "b23", "c23"})
    options.insert(options.end(), {"--fix", std::string(l) + "=0.01"});
  std::string console;
  ASSERT_EQ(run(kTruth, kSmall, options, &console), 0) << console;
  EXPECT_NE(console.find("Every parameter is fixed: there is no Hessian and no standard error.\n"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("Hessian: not computed (every parameter is fixed): no standard errors\n"),
            std::string::npos);
  EXPECT_NE(console.find("(0 free parameters of 12"), std::string::npos);
  for (const auto& [label, r] : records(read_binary(dir_ + "/sim/csv/estimates.csv"), "label")) {
    EXPECT_EQ(r.at("role"), "fixed") << label;
    EXPECT_EQ(r.at("estimate"), "0.01") << label;
  }
}

// A label the model does not have, or a group that is not one, stops the
// run before anything is read from the data, with status 2 and a message
// naming it.
TEST_F(ParameterRun, AWrongLabelStopsTheRunNamingIt) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  };
  const Case kCases[] = {
      {{"--fix", "d12=0"},
       "--fix: no parameter 'd12' in this model: its parameters are a12 to c23\n"},
      {{"--equal", "c12,c31"},
       "--equal: no parameter 'c31' in this model: its parameters are a12 to c23\n"},
      {{"--fix", "c12=0", "--equal", "c12,c13"},
       "--equal c12,c13: parameter 'c12' is also fixed by --fix\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    std::string console;
    EXPECT_EQ(run(kTruth, kSmall, c.options, &console), 2) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_NE(read_binary(dir_ + "/sim.log").find(c.message), std::string::npos);
    EXPECT_EQ(console.find("Powell"), std::string::npos);
  }
}

// The heart-transplant survey with model=V1 (examples/cav): no woman is
// seen moving from 3 to 2. The run stops suggesting --fix c32=-20; with it
// the Hessian is positive definite, every standard error present, and -2
// log L that of the free fit (--allow-unidentified) within 0.5, since the
// fix sits where the free estimate runs off to.
TEST_F(ParameterRun, OnTheCavSurveyTheSuggestedFixCostsNothing) {
  const std::string cav = std::string(MOVRA_EXAMPLES) + "/cav";
  const auto run_cav = [&](const std::string& sub, std::vector<std::string> args,
                           std::string* console) {
    const std::string d = dir_ + "/" + sub;
    std::filesystem::create_directories(d);
    std::filesystem::copy_file(cav + "/cav.txt", d + "/cav.txt");
    std::filesystem::copy_file(cav + "/cav12.par", d + "/cav12.par");
    args.insert(args.begin(), {"--batch", "--no-graphs"});
    args.push_back("cav12.par");
    const int status = run_movra_args(d, args, d + "/console.txt");
    *console = read_binary(d + "/console.txt");
    return status;
  };
  const auto m2logl = [](const std::string& console) {
    const std::string head = "-2 log L = ";
    const std::size_t at = console.find(head);
    return at == std::string::npos ? std::nan("") : std::stod(console.substr(at + head.size()));
  };
  std::string stopped, fixed, free;
  EXPECT_EQ(run_cav("stopped", {}, &stopped), 2) << stopped;
  EXPECT_NE(stopped.find("run with --fix c32=-20\n"), std::string::npos) << stopped;
  EXPECT_EQ(run_cav("fixed", {"--fix", "c32=-20"}, &fixed), 0) << fixed;
  EXPECT_NE(fixed.find("Hessian: positive definite: the standard errors are valid\n"),
            std::string::npos)
      << fixed;
  const auto est = records(read_binary(dir_ + "/fixed/cav12/csv/estimates.csv"), "label");
  ASSERT_EQ(est.size(), 27u);
  for (const auto& [label, r] : est)
    EXPECT_EQ(r.at("se_valid"), label == "c32" ? "FALSE" : "TRUE") << label;
  run_cav("free", {"--allow-unidentified"}, &free);
  EXPECT_CLOSE(m2logl(fixed), m2logl(free), kFixCost) << free;
}

}  // namespace
}  // namespace movra
