// --optimizer bfgs against the default Powell run on the bundled example
// and on two simulated surveys: the same maximum (-2 log L within 1e-6
// relative, every estimate within 1e-3 of its standard error), the
// minimiser named in the console and the log, the iterations file in
// Powell's row format under its own heading.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

// The comma-separated rows of a tidy table, its heading first.
std::vector<std::vector<std::string>> csv_rows(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(name);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
    rows.push_back(f);
  }
  return rows;
}

// The column `name` of the rows after the heading, as numbers.
std::vector<double> column(const std::vector<std::vector<std::string>>& rows,
                           const std::string& name) {
  std::vector<double> v;
  if (rows.empty()) return v;
  std::size_t c = 0;
  while (c < rows[0].size() && rows[0][c] != name) ++c;
  if (c == rows[0].size()) return v;
  for (std::size_t r = 1; r < rows.size(); ++r) v.push_back(std::stod(rows[r].at(c)));
  return v;
}

// The rows of an iterations file without their third field (the seconds).
std::string without_seconds(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] != '#') {
      const std::size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
      if (c != std::string::npos) line.erase(b, c - b);
    }
    out += line + "\n";
  }
  return out;
}

class OptimizerRun : public ScratchDirTest {
 protected:
  // Copies `files` into dir_/sub and runs movra there on `par` with --batch
  // --no-graphs and `extra`; returns the console. A non-empty `ftol`
  // replaces the value of ftol=1e-08 in the copy of `par`.
  std::string run(const std::string& sub, const std::vector<fs::path>& files,
                  const std::string& par, const std::string& ftol,
                  const std::vector<std::string>& extra, int* status) {
    const std::string d = dir_ + "/" + sub;
    fs::create_directories(d);
    for (const fs::path& f : files) fs::copy_file(f, d + "/" + f.filename().string());
    if (!ftol.empty()) {
      std::string text = read_binary(d + "/" + par);
      const std::size_t at = text.find("ftol=1e-08 ");
      EXPECT_NE(at, std::string::npos);
      if (at != std::string::npos) text.replace(at + 5, 5, ftol);
      std::ofstream(d + "/" + par, std::ios::binary) << text;
    }
    std::vector<std::string> args = {"--batch", "--no-graphs"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(par);
    *status = run_movra_args(d, args, d + "/console.txt");
    return read_binary(d + "/console.txt");
  }

  // Runs Powell and BFGS on the same files (with `ftol`, see run) and
  // compares their optima.
  void compare(const std::vector<fs::path>& files, const std::string& par,
               const std::string& ftol = "") {
    const std::string base = fs::path(par).stem().string();
    int st_p = -1, st_b = -1;
    const std::string con_p = run("powell", files, par, ftol, {}, &st_p);
    const std::string con_b = run("bfgs", files, par, ftol, {"--optimizer", "bfgs"}, &st_b);
    ASSERT_EQ(st_p, 0) << con_p;
    ASSERT_EQ(st_b, 0) << con_b;
    const std::string out_p = dir_ + "/powell/" + base, out_b = dir_ + "/bfgs/" + base;
    const auto fit_p = csv_rows(out_p + "/csv/fit.csv"), fit_b = csv_rows(out_b + "/csv/fit.csv");
    const double m2_p = column(fit_p, "minus_two_log_likelihood").at(0);
    const double m2_b = column(fit_b, "minus_two_log_likelihood").at(0);
    EXPECT_NEAR(m2_b, m2_p, 1e-6 * std::fabs(m2_p));
    const auto est_p = csv_rows(out_p + "/csv/estimates.csv");
    const auto est_b = csv_rows(out_b + "/csv/estimates.csv");
    const std::vector<double> p = column(est_p, "estimate"), b = column(est_b, "estimate");
    const std::vector<double> se = column(est_p, "se");
    ASSERT_EQ(p.size(), b.size());
    ASSERT_EQ(se.size(), p.size());
    ASSERT_FALSE(p.empty());
    for (std::size_t k = 0; k < p.size(); ++k) {
      ASSERT_GT(se[k], 0.0) << est_p[k + 1][3];
      EXPECT_LE(std::fabs(b[k] - p[k]), 1e-3 * se[k])
          << est_p[k + 1][3] << ": " << p[k] << " (Powell) " << b[k] << " (BFGS), se " << se[k];
    }

    // The minimiser is named; Powell's console has no such line.
    const std::string log_b = read_binary(dir_ + "/bfgs/" + base + ".log");
    for (const std::string* text : {&con_b, &log_b}) {
      EXPECT_NE(text->find("\nMinimiser: BFGS, "), std::string::npos);
      EXPECT_NE(text->find(" evaluations, stop: relative change below ftol\n"), std::string::npos);
      EXPECT_NE(text->find("Convergence: BFGS stopped after "), std::string::npos);
      EXPECT_EQ(text->find("Powell"), std::string::npos);
    }
    EXPECT_EQ(con_p.find("Minimiser:"), std::string::npos);
    // The iterations file: one row per iteration, Powell's row format.
    std::ifstream pow(out_b + "/pow" + "r" + base + ".txt");
    std::string head1, head2, row;
    std::getline(pow, head1);
    std::getline(pow, head2);
    EXPECT_EQ(head1, "# BFGS");
    EXPECT_EQ(head2.rfind("# iter -2*LL p12 p13 p21 p23", 0), 0u) << head2;
    int rows = 0;
    for (; std::getline(pow, row); ++rows) {
      std::istringstream fields(row);
      int iter = 0;
      double f = 0;
      long sec = 0;
      fields >> iter >> f >> sec;
      EXPECT_EQ(iter, rows + 1);
      int n = 0;
      for (double x; fields >> x;) ++n;
      EXPECT_EQ(n, static_cast<int>(p.size())) << row;
    }
    EXPECT_EQ(rows, std::stoi(fit_b.at(1).at(7)) + 1);  // iterations + the last point
  }
};

TEST_F(OptimizerRun, BfgsReachesPowellsMaximumOnTheBundledExample) {
  const fs::path ex = fs::path(MOVRA_FIXTURES).parent_path().parent_path() / "examples";
  compare({ex / "example.par", ex / "example.txt"}, "example.par");
  // The same fit on three threads: the gradient is summed in a fixed order.
  int status = -1;
  const std::string con = run("bfgs3", {ex / "example.par", ex / "example.txt"}, "example.par", "",
                              {"--optimizer", "bfgs", "-j", "3"}, &status);
  ASSERT_EQ(status, 0) << con;
  for (const char* f : {"/rexample.par", "/example/powrexample.txt", "/example/csv/estimates.csv",
                        "/example/csv/covariance.csv"}) {
    SCOPED_TRACE(f);
    const std::string one = read_binary(dir_ + "/bfgs" + f);
    EXPECT_FALSE(one.empty());
    // The pow rows carry the seconds since the start: compare without them.
    if (std::string(f).find("pow") != std::string::npos) {
      EXPECT_EQ(without_seconds(one), without_seconds(read_binary(dir_ + "/bfgs3" + f)));
      continue;
    }
    EXPECT_EQ(one, read_binary(dir_ + "/bfgs3" + f));
  }
}

TEST_F(OptimizerRun, BfgsReachesPowellsMaximumOnSimulatedSurveys) {
  struct Case {
    const char* name;
    std::vector<std::string> sim;
  };
  const Case kCases[] = {
      {"600 people, V1 + V1*age, yearly steps",
       {"--n", "600", "--ncov", "1", "--model", "V1+V1*age", "--waves", "3", "--interval", "24",
        "--stepm", "12", "--seed", "3"}},
      {"800 people, V1 + V2 + V1*V2, steps of 6 months",
       {"--n", "800", "--ncov", "2", "--model", "V1+V2+V1*V2", "--waves", "4", "--interval", "18",
        "--stepm", "6", "--seed", "8"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string sim_dir = dir_ + "/sim";
    fs::remove_all(dir_ + "/powell");
    fs::remove_all(dir_ + "/bfgs");
    fs::remove_all(sim_dir);
    fs::create_directories(sim_dir);
    std::vector<std::string> args = {"--out", sim_dir + "/sim"};
    args.insert(args.end(), c.sim.begin(), c.sim.end());
    const std::string log = dir_ + "/movra-sim.out";
    ASSERT_EQ(run_program_args(std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim", "", args, log),
              0)
        << read_binary(log);
    // At ftol = 1e-8 Powell stops up to about 1e-5 above the maximum that
    // BFGS reaches (2e-3 standard errors away on these surveys): the
    // comparison needs Powell converged further.
    compare({sim_dir + "/sim.par", sim_dir + "/sim.txt"}, "sim.par", "1e-11");
  }
}

}  // namespace
}  // namespace movra
