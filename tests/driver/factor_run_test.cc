// Whole runs with a covariate declared a factor in the names block of the
// parameter file: a 0/1 factor changes no legacy file of the golden run; a
// simulated three-level factor is recovered within three standard errors,
// whatever its reference; and the diagnosis of the cav survey, three
// levels, stops on the levels that have no event of a transition and fits
// with the fixes the stop suggests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenDir = std::string(MOVRA_FIXTURES) + "/golden";
const std::string kCavDir = std::string(MOVRA_EXAMPLES) + "/cav";

// Writes `text` into `path`.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Every regular file under `root`, relative to it.
std::vector<std::string> files_under(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  return out;
}

// The rows of csv/estimates.csv by label: estimate and standard error.
struct Estimate {
  std::string term;
  double value = 0, se = 0;
};
std::map<std::string, Estimate> read_estimates(const std::string& path) {
  std::map<std::string, Estimate> out;
  std::istringstream in(read_binary(path));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, ',');) cells.push_back(c);
    if (cells.size() < 6) continue;
    out[cells[3]] = {cells[2], std::strtod(cells[4].c_str(), nullptr),
                     std::strtod(cells[5].c_str(), nullptr)};
  }
  return out;
}

// The -2 log L of a result parameter file's first lines.
double minus_two_log_l(const std::string& rpar) {
  const std::string text = read_binary(rpar);
  const std::string key = "-2 Log likelihood = ";
  const std::size_t at = text.find(key);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + key.size(), nullptr);
}

class FactorRun : public ScratchDirTest {
 protected:
  int movra(const std::string& dir, std::vector<std::string> args, std::string* console) {
    args.insert(args.begin(), {"--batch", "--no-graphs"});
    const std::string out = dir + "/console.txt";
    const int status = run_movra_args(dir, args, out);
    *console = read_binary(out);
    return status;
  }
};

// The files of a run that hold the clock, the directory, the names block or
// the names of the terms, covariates and levels (the tidy tables), which the
// byte comparison leaves out.
bool varies_by_run(const std::string& name) {
  return name == "console.txt" || name.ends_with(".log") || name.ends_with("manifest.txt") ||
         name.starts_with("golden/csv/") || name.starts_with("golden/powr") ||
         name == "golden.htm" || name == "golden.gp" || name == "golden.par" ||
         name == "golden-summary.html" || name == "golden/csv/fit.csv" ||
         name == "golden/csv/estimates.csv" || name == "rgolden.par";
}

TEST_F(FactorRun, AZeroOneCovariateDeclaredAFactorKeepsEveryLegacyFileOfTheGoldenRun) {
  const std::string plain = dir_ + "/plain", factor = dir_ + "/factor";
  for (const std::string& d : {plain, factor}) {
    fs::create_directories(d);
    fs::copy_file(kGoldenDir + "/golden.txt", d + "/golden.txt");
    fs::copy_file(kGoldenDir + "/golden.par", d + "/golden.par");
  }
  write_text(factor + "/golden.par", read_binary(kGoldenDir + "/golden.par") +
                                         "covariate=V1 name=sex levels=0:men,1:women factor\n");
  std::string c1, c2;
  ASSERT_EQ(movra(plain, {"golden.par"}, &c1), 0) << c1;
  ASSERT_EQ(movra(factor, {"golden.par"}, &c2), 0) << c2;
  // The dummy of level 1 is the covariate itself: the same estimates, tables
  // and headings, byte for byte.
  int compared = 0;
  for (const std::string& name : files_under(plain)) {
    if (varies_by_run(name)) continue;
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(factor + "/" + name));
    EXPECT_TRUE(read_binary(plain + "/" + name) == read_binary(factor + "/" + name));
    ++compared;
  }
  EXPECT_GE(compared, 15);  // the legacy files
  // The result parameter file ends with the names block, so that fed back
  // it codes the factor again.
  EXPECT_EQ(
      read_binary(factor + "/rgolden.par"),
      read_binary(plain + "/rgolden.par") + "covariate=V1 name=sex levels=0:men,1:women factor\n");
  // Only the name of the term differs in the tidy estimates: the level of
  // the dummy, named, for V1.
  const auto a = read_estimates(plain + "/golden/csv/estimates.csv");
  const auto b = read_estimates(factor + "/golden/csv/estimates.csv");
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(a.at("c12").term, "V1");
  EXPECT_EQ(b.at("c12").term, "sex=women");
  EXPECT_EQ(a.at("c12").value, b.at("c12").value);
  // The other tables: a column named after the covariate holding the labels
  // where the plain run has V1 and the codes; the same numbers.
  const std::string p0 = read_binary(plain + "/golden/csv/prevalence_stable.csv");
  const std::string p1 = read_binary(factor + "/golden/csv/prevalence_stable.csv");
  std::string relabelled = "sex" + p0.substr(2);
  for (const auto& [code, label] :
       {std::pair<std::string, std::string>{"\n0,", "\nmen,"}, {"\n1,", "\nwomen,"}})
    for (std::size_t at = relabelled.find(code); at != std::string::npos;
         at = relabelled.find(code, at + 1))
      relabelled.replace(at, code.size(), label);
  EXPECT_EQ(p1, relabelled);
}

// The survey's size: smaller in the sanitizer build, whose programs run
// twenty times slower; the standard errors grow accordingly.
#ifdef MOVRA_SANITIZED
constexpr const char* kPeople = "500";
#else
constexpr const char* kPeople = "1500";
#endif

TEST_F(FactorRun, ASimulatedThreeLevelFactorIsRecoveredWhateverItsReference) {
  const std::string sim = std::string(MOVRA_BINARY_DIR) + "/tools/movra-sim";
  const std::string log = dir_ + "/sim.txt";
  ASSERT_EQ(
      run_program_args(sim, dir_,
                       {"--out", "f3", "--n", kPeople, "--ncov", "1", "--factor", "1=0.4,0.35,0.25",
                        "--waves", "3", "--interval", "24", "--seed", "7", "--stepm", "1"},
                       log),
      0)
      << read_binary(log);
  std::string console;
  ASSERT_EQ(movra(dir_, {"f3.par"}, &console), 0) << console;

  // The truth: a, b, then 0.3 per level for onset (1->2), less for the
  // others (see default_truth of movra-sim), read from its file.
  std::map<std::string, double> truth;
  {
    std::istringstream in(read_binary(dir_ + "/f3-truth.par"));
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string label;
      w >> label;
      if (label.size() != 2 || label[0] < '1' || label[0] > '2') continue;
      double v = 0;
      for (char letter = 'a'; w >> v; ++letter)
        truth.try_emplace(std::string(1, letter) + label, v);
    }
  }
  const auto est = read_estimates(dir_ + "/f3/csv/estimates.csv");
  ASSERT_EQ(est.size(), 16u);  // 4 transitions x (a, b, V1=1, V1=2)
  ASSERT_EQ(truth.size(), 16u);
  for (const auto& [label, e] : est) {
    SCOPED_TRACE(label);
    EXPECT_LE(std::fabs(e.value - truth.at(label)), 3 * e.se)
        << e.value << " vs " << truth.at(label);
  }
  // The dummies named by the names block of the simulated survey.
  EXPECT_EQ(est.at("c12").term, "group=level1");
  EXPECT_EQ(est.at("d12").term, "group=level2");
  // Three groups, one per level, in each derived table.
  const std::string pl = read_binary(dir_ + "/f3/plrf3.txt");
  for (const char* h : {"V1=0", "V1=1", "V1=2"}) EXPECT_NE(pl.find(h), std::string::npos) << h;
  EXPECT_EQ(pl.find("V1=3"), std::string::npos);

  // Level 1 as the reference: the same model, so the same maximum and the
  // same effects between levels (level 2 against 1 is d - c).
  const std::string ref1 = dir_ + "/ref1";
  fs::create_directories(ref1);
  fs::copy_file(dir_ + "/f3.txt", ref1 + "/f3.txt");
  std::string par = read_binary(dir_ + "/f3.par");
  const std::size_t at = par.find("reference=0");
  ASSERT_NE(at, std::string::npos);
  par.replace(at, 11, "reference=1");
  write_text(ref1 + "/f3.par", par);
  ASSERT_EQ(movra(ref1, {"f3.par"}, &console), 0) << console;
  const double l0 = minus_two_log_l(dir_ + "/rf3.par"), l1 = minus_two_log_l(ref1 + "/rf3.par");
  // Each fit stops where Powell's relative change falls below ftol, not at
  // the maximum's last digit: the two stops differ by about 1e-6 of -2 log L
  // (more in an unoptimised build, whose rounding differs).
  EXPECT_NEAR(l1, l0, 1e-5 * l0);
  const auto est1 = read_estimates(ref1 + "/f3/csv/estimates.csv");
  EXPECT_EQ(est1.at("c12").term, "group=level0");
  for (const char* tr : {"12", "13", "21", "23"}) {
    SCOPED_TRACE(tr);
    const std::string c = std::string("c") + tr, d = std::string("d") + tr;
    EXPECT_NEAR(est1.at(c).value, -est.at(c).value, 0.02 * est.at(c).se);
    EXPECT_NEAR(est1.at(d).value, est.at(d).value - est.at(c).value, 0.02 * est.at(d).se);
  }
}

TEST_F(FactorRun, TheDiagnosisOfTheCavSurveyStopsOnItsLevelsWithoutEventsThenFits) {
  fs::copy_file(kCavDir + "/cav_pdiag.txt", dir_ + "/cav_pdiag.txt");
  fs::copy_file(kCavDir + "/cav_pdiag.par", dir_ + "/cav_pdiag.par");
  std::string console;
  EXPECT_EQ(movra(dir_, {"cav_pdiag.par"}, &console), exit_code(ExitStatus::kFailure));
  // No patient of the third group (other diagnoses) is seen moving 1->3,
  // 3->1 or 3->2: their dummies are named with the level, by the names of
  // the names block.
  const char* kStop =
      "Transition 1->3 is never observed with pdiag=Other (44 events at the other levels of the "
      "factor pdiag): the parameter(s) d13 of the term(s) pdiag=Other cannot be estimated (they "
      "would run off to minus infinity).\n";
  EXPECT_NE(console.find(kStop), std::string::npos) << console;
  const char* kFixes =
      "With all these fixes the data identify the model: run with --fix d13=-20 --fix d31=-20 "
      "--fix d32=-20\n";
  ASSERT_NE(console.find(kFixes), std::string::npos) << console;

  const std::string fit = dir_ + "/fit";
  fs::create_directories(fit);
  fs::copy_file(kCavDir + "/cav_pdiag.txt", fit + "/cav_pdiag.txt");
  fs::copy_file(kCavDir + "/cav_pdiag.par", fit + "/cav_pdiag.par");
  EXPECT_EQ(
      movra(fit, {"--fix", "d13=-20", "--fix", "d31=-20", "--fix", "d32=-20", "cav_pdiag.par"},
            &console),
      0)
      << console;
  EXPECT_NE(console.find("Hessian: positive definite"), std::string::npos) << console;
  // Three groups, not the four combinations of two dummies.
  const std::string e = read_binary(fit + "/cav_pdiag/ercav_pdiag.txt");
  for (const char* h : {"V2=0", "V2=1", "V2=2"}) EXPECT_NE(e.find(h), std::string::npos) << h;
  EXPECT_EQ(e.find("V2=3"), std::string::npos);
  // The result parameter file declares the factor again, so that it can be
  // fed back.
  const std::string rpar = read_binary(fit + "/rcav_pdiag.par");
  EXPECT_NE(rpar.find("covariate=V2 name=pdiag levels=0:IHD,1:IDC,2:Other factor reference=0\n"),
            std::string::npos);
}

}  // namespace
}  // namespace movra
