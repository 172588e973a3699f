// A real survey whose Hessian cannot be inverted: examples/cav (heart
// transplant recipients, model=V1). No woman is seen moving from state 3 to
// state 2, so the sex effect c32 is not determined and its second
// differences are not numbers. The run must still write every table from
// the estimates, with the standard errors that need the inverse missing, end
// with the status of an invalid covariance, and leave a result parameter
// file that, fed back with mle=0, gives the same tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "movra_program.h"
#include "scratch_dir.h"

namespace movra {
namespace {

namespace fs = std::filesystem;

const std::string kCavDir = std::string(MOVRA_EXAMPLES) + "/cav";

// The legacy tables of a run of cav12.par, in cav12/.
const char* const kTables[] = {
    "ercav12.txt",
    "pijrcav12.txt",
    "plrcav12.txt",
    "prcav12.txt",
    "probcorrcav12.txt",
    "probcovrcav12.txt",
    "probrcav12.txt",
    "trcav12.txt",
    "vplrcav12.txt",
    "vrcav12.txt",
    "prmorprev1-stablbased-rcav12.txt",
    "prmorprev2-stablbased-rcav12.txt",
};
const char* const kTidyTables[] = {
    "covariance.csv",          "estimates.csv",
    "expectancies.csv",        "fit.csv",
    "goodness_of_fit.csv",     "mortality.csv",
    "prevalence_observed.csv", "prevalence_stable.csv",
    "probabilities_hstep.csv", "probabilities_onestep.csv",
    "transitions.csv",
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// The number in `t` (parentheses around it allowed, fixed or exponent
// notation) and the unit of its last printed digit; false when `t` is not a
// number.
bool decimal(std::string t, double* x, double* unit) {
  // An SE "(0.01)", or the bounds of an interval "(0.12" and "0.15)".
  if (!t.empty() && t.front() == '(') t.erase(0, 1);
  if (!t.empty() && t.back() == ')') t.pop_back();
  char* end = nullptr;
  *x = std::strtod(t.c_str(), &end);
  if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(*x)) return false;
  const std::size_t e = t.find_first_of("eE");
  const std::string mantissa = t.substr(0, e);
  const int exponent = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
  const std::size_t dot = mantissa.find('.');
  const int places = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  *unit = std::pow(10.0, exponent - places);
  return true;
}

// The tables agree word for word, but for numbers one unit of their last
// printed decimal apart: the result parameter file holds the estimates to
// six decimals, which can move the last digit of a table. With `values`
// false, numbers need only stand where numbers stood: the covariances and
// correlations of the one-step probabilities come from the covariance
// matrix, which the file holds to fewer digits than these tables print, and
// those near 0 move in their leading digits.
void expect_same_table(const std::string& a, const std::string& b, const std::string& name,
                       bool values = true) {
  SCOPED_TRACE(name);
  const std::vector<std::string> wa = words(a), wb = words(b);
  ASSERT_EQ(wa.size(), wb.size());
  ASSERT_FALSE(wa.empty());
  for (std::size_t k = 0; k < wa.size(); ++k) {
    if (wa[k] == wb[k]) continue;
    double x = 0, y = 0, ux = 0, uy = 0;
    ASSERT_TRUE(decimal(wa[k], &x, &ux) && decimal(wb[k], &y, &uy))
        << "word " << k << ": " << wa[k] << " vs " << wb[k];
    if (!values) continue;
    EXPECT_LE(std::fabs(x - y), 1.000001 * std::max(ux, uy))
        << "word " << k << ": " << wa[k] << " vs " << wb[k];
  }
}

class CavRun : public ScratchDirTest {
 protected:
  // Copies the survey and `par` into `dir` as cav12.par and runs it there.
  int run_in(const std::string& dir, const std::string& par, std::vector<std::string> args,
             std::string* console) {
    fs::create_directories(dir);
    fs::copy_file(kCavDir + "/cav.txt", dir + "/cav.txt");
    fs::copy_file(par, dir + "/cav12.par");
    args.insert(args.begin(), {"--batch", "--no-graphs"});
    args.push_back("cav12.par");
    const std::string out = dir + "/console.txt";
    const int status = run_movra_args(dir, args, out);
    *console = read_binary(out);
    return status;
  }
};

TEST_F(CavRun, AnUndeterminedEffectLeavesEveryTableWrittenAndOnlyTheSEsThatDependOnItMissing) {
  const std::string fit_dir = dir_ + "/fit";
  std::string console;
  const int status = run_in(fit_dir, kCavDir + "/cav12.par", {"--allow-unidentified"}, &console);
  EXPECT_EQ(status, exit_code(ExitStatus::kInvalidCovariance)) << console;
  const std::string log = read_binary(fit_dir + "/cav12.log");

  // Only c32 (parameter 24) has no variance, on the console and in the log.
  const std::string list = "Variances that are not positive, parameter(s): 24\n";
  EXPECT_NE(console.find(list), std::string::npos) << console;
  EXPECT_NE(log.find(list), std::string::npos);
  // The zero-month intervals to a death, counted once.
  const std::string zero =
      "Warning: 12 interval(s) from an interview to a death are 0 months long once the dates are "
      "rounded to the month; each is counted as 1 month, one step of the model.\n";
  EXPECT_NE(console.find(zero), std::string::npos) << console;
  EXPECT_NE(log.find(zero), std::string::npos);
  EXPECT_EQ(console.find("ERREUR"), std::string::npos) << console;

  for (const char* t : kTables) EXPECT_TRUE(fs::is_regular_file(fit_dir + "/cav12/" + t)) << t;
  for (const char* t : kTidyTables)
    EXPECT_TRUE(fs::is_regular_file(fit_dir + "/cav12/csv/" + t)) << t;
  EXPECT_TRUE(fs::is_regular_file(fit_dir + "/cav12-summary.html"));

  // The covariance block: row and column 24 missing, the others numbers.
  const std::string rpar = read_binary(fit_dir + "/rcav12.par");
  EXPECT_NE(rpar.find("\n 24 NaNq NaNq "), std::string::npos);
  EXPECT_NE(rpar.find("\n  1 1."), std::string::npos);
  EXPECT_NE(rpar.find("agemin="), std::string::npos);  // the trailing lines follow
  // Every standard error of the tidy estimates is missing and marked so.
  const std::string est = read_binary(fit_dir + "/cav12/csv/estimates.csv");
  EXPECT_NE(est.find(",c32,"), std::string::npos);
  EXPECT_EQ(est.find(",TRUE,"), std::string::npos) << est;  // se_valid, then role
  // The health expectancies are numbers. c32 is the effect of V1 = 1 (the
  // second block): the standard errors of that block are missing, those of
  // V1 = 0, whose tables do not depend on c32, are numbers.
  const std::string e = read_binary(fit_dir + "/cav12/ercav12.txt");
  const std::size_t second = e.find("#****** V1=1 ******");
  ASSERT_NE(second, std::string::npos) << e;
  EXPECT_NE(e.find(" 40    8."), std::string::npos) << e;
  EXPECT_EQ(e.substr(0, second).find("NaN"), std::string::npos) << e;
  EXPECT_NE(e.find("(NaNq)", second), std::string::npos);
  const std::string tidy_e = read_binary(fit_dir + "/cav12/csv/expectancies.csv");
  // The total from state 1 at 40 (V1, age, from, in, expectancy, se, ...):
  // its SE is there for V1 = 0 and missing for V1 = 1.
  const auto se_of = [&tidy_e](const std::string& head) {
    const std::size_t at = tidy_e.find("\r\n" + head);
    if (at == std::string::npos) return std::string("no row");
    const std::size_t se = tidy_e.find(',', at + 2 + head.size()) + 1;
    return tidy_e.substr(se, tidy_e.find(',', se) - se);
  };
  EXPECT_NE(se_of("0,40,1,all,"), "") << tidy_e;
  EXPECT_NE(se_of("0,40,1,all,"), "no row");
  EXPECT_EQ(se_of("1,40,1,all,"), "") << tidy_e;
  // The summary and the report say which standard errors are missing and why.
  const std::string summary = read_binary(fit_dir + "/cav12-summary.html");
  EXPECT_NE(summary.find("the variance of parameter(s) c32 is not a positive number, so their "
                         "standard errors are missing"),
            std::string::npos);
  // One rule in the three reports of the estimates: the tidy table leaves
  // every standard error out (above), so does the page, saying why, and the
  // console shows them flagged.
  EXPECT_NE(summary.find("<p id=\"se-not-valid\">"), std::string::npos);
  const size_t table = summary.find("<table class=\"num\" id=\"estimates\">");
  ASSERT_NE(table, std::string::npos);
  const std::string estimates = summary.substr(table, summary.find("</table>", table) - table);
  EXPECT_EQ(estimates.find(" &#8211; "), std::string::npos) << "an interval shown";
  EXPECT_NE(console.find("\n! not valid: the Hessian is not positive definite"), std::string::npos);
  const std::string report = read_binary(fit_dir + "/cav12.htm");
  EXPECT_NE(report.find("The standard errors are missing"), std::string::npos);

  // Fed back with mle=0, the result parameter file gives the same tables.
  const std::string back_dir = dir_ + "/back";
  std::string back_console;
  const int back_status = run_in(back_dir, fit_dir + "/rcav12.par", {}, &back_console);
  EXPECT_EQ(back_status, 0) << back_console;
  for (const char* t : kTables)
    expect_same_table(read_binary(fit_dir + "/cav12/" + t), read_binary(back_dir + "/cav12/" + t),
                      t, !std::string(t).starts_with("probco"));
}

}  // namespace
}  // namespace movra
