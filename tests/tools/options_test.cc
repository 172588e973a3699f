/*
 * Tests the reading of simulator options and model formulas at two levels. Most tests call the
 * parsing functions in process and compare the exact error text, the column count or the regressor
 * values; the last runs the movra-sim program and looks at its exit status and output. The
 * in-process calls go from options to formula, then to factor expansion or regressors, each stage
 * working on what the one before filled in. Since whole messages are compared, rewording one means
 * changing its case here.
 */
#include "sim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/model_terms.h"
#include "sim/survey_sim.h"
#include "sim_run.h"

namespace movra::sim {
namespace {

using testing_support::run_sim;
using testing_support::ScratchDir;

// Parses `args`, then builds the model as movra-sim does; returns the first
// message, or "" when everything is accepted.
std::string first_error(const std::vector<std::string>& args) {
  // The program name takes slot 0, as in main. The other entries point into the strings of `args`,
  // which must stay alive and unchanged until parsing is done.
  std::vector<const char*> argv{"movra-sim"};
  for (const auto& a : args) argv.push_back(a.c_str());
  SimOptions opt;
  bool help = false;
  std::string err;
  // An option error ends the check here, so it takes precedence over an error in the formula read
  // below.
  if (!parse_options(static_cast<int>(argv.size()), argv.data(), &opt, &help, &err)) return err;
  ModelTerms model;
  // The number of covariates bounds the formula: with --ncov 1, a term V2 is refused.
  if (!parse_model(model_text(opt), opt.ncov, &model, &err)) return err;
  return "";
}

TEST(SimOptions, BadValuesAreRefusedWithAMessageNamingThem) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Options a case leaves out keep their defaults, and some messages show them: the 12-wave case
  // gives no interval, yet expects 24 months. There, 11 gaps of 2 years take age 120 to 142, past
  // 130. The jitter case sits on the boundary: twice 3 equals the interval 6, and it must be below
  // it. V2*V1 and V1*V2 count as one term, hence the duplicate message.
  const Case kCases[] = {
      {{"--frobnicate", "1"}, "unknown option '--frobnicate' (see --help)"},
      {{"-n"}, "unexpected argument '-n' (options begin with --; see --help)"},
      {{"--n"}, "option '--n' needs a value"},
      {{"--n", "0"}, "--n: expected a whole number from 1 to 999999999, found '0'"},
      {{"--n=12x"}, "--n: expected a whole number from 1 to 999999999, found '12x'"},
      {{"--nlstate", "5"}, "--nlstate: expected a whole number from 1 to 4, found '5'"},
      {{"--ndeath", "3"}, "--ndeath: expected a whole number from 1 to 2, found '3'"},
      {{"--ncov", "4"}, "--ncov: expected a whole number from 0 to 3, found '4'"},
      {{"--missing", "1"},
       "--missing: expected a number from 0.000000 up to (not including) "
       "1.000000, found '1'"},
      {{"--interval", "6", "--jitter", "3"},
       "--jitter 3 is too large for --interval 6: twice the jitter must be below the interval"},
      {{"--share", "0.5"}, "--share given, but there are no covariates (--ncov 0)"},
      {{"--ncov", "3", "--share", "0.5,0.2"}, "--share: expected 1 or 3 values, found 2"},
      {{"--age-min", "70", "--age-max", "60"}, "--age-min 70 must be below --age-max 60"},
      {{"--age-max", "120", "--waves", "12"},
       "the oldest individual would be past age 130 at the last wave (--age-max 120, 12 waves 24 "
       "months apart)"},
      {{"--waves", "100"}, "--waves: expected a whole number from 2 to 99, found '100'"},
      {{"--start", "13/1990"},
       "--start: expected MM/YYYY with a month 1..12 and a year 1900..2200, found '13/1990'"},
      {{"--ncov", "1", "--model", "V2"},
       "model term 'V2' names covariate 2, but there are 1 covariates (--ncov)"},
      {{"--ncov", "2", "--model", "V1+W2"},
       "unknown model term 'W2' (expected Vn, Vn*age, age*Vn or Vn*Vm)"},
      {{"--ncov", "2", "--model", "V1+age"},
       "unknown model term 'age' (expected Vn, Vn*age, age*Vn or Vn*Vm)"},
      {{"--ncov", "2", "--model", "V1*V2*age"},
       "unknown model term 'V1*V2*age' (at most one '*' in a term)"},
      {{"--model", "age"}, "model=age is not available: age is always in the model"},
      {{"--ncov", "2", "--model", "V1+V1*V2"},
       "in model 'V1+V1*V2' the product's factor V2 must also appear as a term of its own"},
      {{"--ncov", "2", "--model", "V1+V2+V2*V1+V1*V2"},
       "model term 'V1*V2' appears twice in 'V1+V2+V2*V1+V1*V2'"},
      {{"--ncov", "1", "--model", "V1+"}, "empty model term in 'V1+'"},
      {{"--factor", "x"}, "--factor: expected C=F,F[,...] with a covariate C of 1..3, found 'x'"},
      {{"--ncov", "1", "--factor", "2=0.5,0.5"}, "--factor 2: there are 1 covariates (--ncov)"},
      {{"--ncov", "1", "--factor", "1=1"},
       "--factor: expected the shares of 2 to 8 levels, found 1"},
      {{"--ncov", "1", "--factor", "1=0.5,0.4"},
       "--factor: the shares of the levels must sum to 1, found a sum of 0.900000"},
  };
  for (const Case& c : kCases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // An accepted case would give "", which matches no message in the table, so it fails too.
    EXPECT_EQ(first_error(c.args), c.message);
  }
}

TEST(SimOptions, GoodFormulasGiveTheirTerms) {
  struct Case {
    const char* text;
    int ncov;
    // Columns expected, counting the constant and age that every model has: "." gives 2, and the
    // five terms of the last case give 7.
    int ncovmodel;
  };
  const Case kCases[] = {
      {".", 0, 2},
      {"V1", 1, 3},
      {"V1+V2", 2, 4},
      {"V1+V2*age", 2, 4},
      {"age*V2+V1", 2, 4},
      {"V1+V2+V1*V2", 2, 5},
      {"V1+V2+V3+V1*V3+V2*age", 3, 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ModelTerms m;
    std::string err;
    // A formula that is refused ends the whole test, so the cases after it are not tried.
    ASSERT_TRUE(parse_model(c.text, c.ncov, &m, &err)) << err;
    EXPECT_EQ(m.ncovmodel(), c.ncovmodel);
  }
  // Regressors of V1+V2*age+V1*V2 at age 80 with V1 = 1, V2 = 1.
  ModelTerms m;
  std::string err;
  ASSERT_TRUE(parse_model("V1+V2+V2*age+V1*V2", 2, &m, &err)) << err;
  // Values are placed by covariate number: V1 is cov[1], V2 is cov[2].
  const int cov[3] = {0, 1, 1};
  double x[6];
  regressors(m, cov, 80.0, x);
  // The constant and age come first, then the terms in formula order: V1 = 1, V2 = 1, V2*age = 1 *
  // 80, V1*V2 = 1 * 1.
  EXPECT_EQ(std::vector<double>(x, x + 6), (std::vector<double>{1, 80, 1, 1, 80, 1}));
}

TEST(SimOptions, AFactorStandsForOneIndicatorPerLevelAboveTheReference) {
  // V1+V2+V2*age with V2 a factor of three levels, at age 80 with V1 = 1 and
  // V2 at level 2: the terms V1, V2=1, V2=2, V2=1*age, V2=2*age.
  ModelTerms m;
  std::string err;
  ASSERT_TRUE(parse_model("V1+V2+V2*age", 2, &m, &err)) << err;
  ASSERT_TRUE(expand_factor(2, 3, &m, &err)) << err;
  // Constant, age and V1 take one column each; V2 and V2*age take two each, one per level above 0:
  // 3 + 2 + 2 = 7.
  EXPECT_EQ(m.ncovmodel(), 7);
  const int cov[3] = {0, 1, 2};
  double x[7];
  regressors(m, cov, 80.0, x);
  // At level 2 the indicator V2=1 is 0 and V2=2 is 1, so their products with age are 0 and 80.
  EXPECT_EQ(std::vector<double>(x, x + 7), (std::vector<double>{1, 80, 1, 0, 1, 0, 80}));
  // A product with the factor has no single column.
  ASSERT_TRUE(parse_model("V1+V2+V1*V2", 2, &m, &err)) << err;
  // The formula itself is accepted above; it is the expansion that refuses it.
  EXPECT_FALSE(expand_factor(2, 3, &m, &err));
  EXPECT_EQ(err, "in model 'V1+V2+V1*V2' a product with the factor V2 is not available");
}

TEST(SimProgram, HelpListsEveryOptionAndBadOptionsFail) {
  ScratchDir dir;
  const auto help = run_sim(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  // "--n " keeps its trailing space because a bare "--n" would also be found in "--nlstate" or
  // "--ncov".
  for (const char* name :
       {"--out",     "--n ",    "--nlstate", "--ndeath",  "--waves", "--interval", "--jitter",
        "--missing", "--ncov",  "--share",   "--model",   "--truth", "--weights",  "--seed",
        "--stepm",   "--start", "--age-min", "--age-max", "--title", "--help"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;

  const auto bad = run_sim(dir.path(), {"--nlstate", "9"});
  EXPECT_NE(bad.status, 0);
  // The program puts its name before the parser's message and a pointer to --help after it; the
  // whole error output must match.
  EXPECT_EQ(bad.err,
            "movra-sim: --nlstate: expected a whole number from 1 to 4, found '9'\n"
            "(see movra-sim --help)\n");
  const auto model = run_sim(dir.path(), {"--ncov", "1", "--model", "V1*V3"});
  EXPECT_NE(model.status, 0);
  EXPECT_NE(model.err.find("names covariate 3"), std::string::npos) << model.err;
  // Nothing is written when the options are refused.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/sim.txt"));
}

}  // namespace
}  // namespace movra::sim
