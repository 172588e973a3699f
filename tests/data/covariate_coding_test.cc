/*
 * Checks how covariate columns become numbered combinations of codes, the groups by which results
 * are split. Small surveys are built in memory. The product tests run the model parser and then
 * fill the product columns; the Tricode tests write the model tables by hand and go straight to
 * the coding step. The Factors tests chain parsing, indicator columns and coding, because each
 * step reads what the one before left in the tables or the survey. Messages go to a memory sink,
 * so that refused input can be checked by its exact text.
 */
#include "data/covariate_coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/model_formula.h"
#include "data/combinations.h"
#include "data_test_util.h"

namespace movra {
namespace {

using testing_data::make_survey;
using testing_data::MemSink;

// A survey whose covariate column c (1-based) holds columns[c-1].
Survey with_covariates(const std::vector<std::vector<double>>& columns) {
  // The first column sets the number of individuals, so there must be at least one column, and the
  // others need at least as many values.
  const int imx = static_cast<int>(columns[0].size());
  Survey d = make_survey(imx, 1);
  // Row 0 exists but stays 0, because covariates are numbered from 1. The vectors count from 0,
  // hence the shifts by one: columns {{0, 1}, {2, 1}} put 2 in covar[2][1].
  d.covar = nr::matrix(0, static_cast<int>(columns.size()), 1, imx);
  d.covar.fill(0.0);
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (int i = 1; i <= imx; ++i) d.covar[static_cast<int>(c) + 1][i] = columns[c][i - 1];
  return d;
}

// Model tables: the term columns, then the factors of each product.
CovTables model(int cptcovn, int cptcovprod, const std::vector<int>& tvar) {
  CovTables cov;
  cov.terms.cptcovn = cptcovn;
  cov.terms.cptcovprod = cptcovprod;
  cov.terms.ncovmodel = cptcovn + 2;
  // Slots past the given entries hold 0. For V1+V2+V1*V2 over two data columns the entries are {1,
  // 2, 3, 1, 2}: three terms, the third in product column 3, then the product's factors 1 and 2.
  cov.terms.Tvar = nr::ivector(1, std::max<int>(15, static_cast<int>(tvar.size())));
  cov.terms.Tvar.fill(0);
  for (std::size_t k = 0; k < tvar.size(); ++k) cov.terms.Tvar[static_cast<int>(k) + 1] = tvar[k];
  return cov;
}

Settings header(int ncovcol, const char* model_text) {
  Settings set;
  set.ncovcol = ncovcol;
  set.model = model_text;
  set.datafile = "d.txt";
  return set;
}

struct Coded {
  Status st;
  std::string out, log;
};

// Codes the survey from cov->terms into cov->coding, so the caller reads the results from its own
// tables and gets back just the outcome and the messages.
Coded code(const Settings& set, const Survey& d, CovTables* cov) {
  MemSink mem;
  Coded r;
  r.st = code_covariates(set, d, cov->terms, &cov->coding, mem.sink());
  r.out = mem.console();
  r.log = mem.log();
  return r;
}

// Each cell gets a value that tells its column and slot, so a product of wrong factors or of
// another individual shows up. Product 1 of V1+V2+V1*V2 lands in row 2 + 1 = 3, and its slot 1
// must be 11 * 21 = 231.
TEST(ProductColumns, HoldTheProductsOfTheirFactorsInTheOrderOfTheParse) {
  constexpr int kLastobs = 4;
  struct Case {
    const char* model;
    int ncovcol;
    std::vector<std::pair<int, int>> factors;  // of products 1, 2, ...
  };
  // Products are numbered from the right end of the formula.
  const Case kCases[] = {
      {"V1+V2+V1*V2", 2, {{1, 2}}},
      {"V2*age+V1+V1*V2", 2, {{1, 2}}},
      {"V1*V2+V3+V4*V5+V1+V2+V4+V5", 5, {{4, 5}, {1, 2}}},
      {"V1+V2", 2, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    Settings set;
    set.model = c.model;
    set.ncovcol = c.ncovcol;
    set.lastobs = kLastobs;
    MemSink mem;
    CovTables cov;
    // Parsing has to come first: it sets cptcovprod and the factors that the filling step works
    // from.
    ASSERT_TRUE(parse_model(set, cov, mem.sink()).is_ok()) << mem.console();
    // covar[c][i] = 10 * c + i in the data columns, -1 in the product rows.
    Survey d = make_survey(kLastobs, 1);
    d.covar = nr::matrix(0, covar_last_row(set), 1, kLastobs);
    // Products of the positive data values cannot be -1, so a row that still holds -1 was not
    // written.
    d.covar.fill(-1);
    for (int col = 1; col <= c.ncovcol; ++col)
      for (int i = 1; i <= kLastobs; ++i) d.covar[col][i] = 10 * col + i;
    ASSERT_TRUE(fill_product_columns(set, cov.terms, &d, mem.sink()).is_ok());
    EXPECT_EQ(mem.console(), "");
    EXPECT_EQ(mem.log(), "");
    ASSERT_EQ(cov.terms.cptcovprod, static_cast<int>(c.factors.size()));
    for (int q = 1; q <= cov.terms.cptcovprod; ++q) {
      // The pair is stored 0-based while q counts from 1. In the five-covariate case q = 1 is
      // V4*V5 in row 6 and q = 2 is V1*V2 in row 7, although V1*V2 stands first in the formula.
      const auto [n, m] = c.factors[static_cast<std::size_t>(q) - 1];
      for (int i = 1; i <= kLastobs; ++i)
        EXPECT_EQ(d.covar[c.ncovcol + q][i], (10.0 * n + i) * (10.0 * m + i))
            << "product " << q << ", slot " << i;
    }
    // The data columns and the rows past the products are left alone.
    for (int col = 1; col <= c.ncovcol; ++col) EXPECT_EQ(d.covar[col][kLastobs], 10 * col + 4);
    for (int row = c.ncovcol + cov.terms.cptcovprod + 1; row <= d.covar.rhi(); ++row)
      EXPECT_EQ(d.covar[row][1], -1);
  }
}

// The table has to hold row ncovcol + 1 = 3 with slots 1 to lastobs = 3. One case ends at row 2,
// the other has row 3 but stops at slot 2, and both must be refused with the same message.
TEST(ProductColumns, ACovariateTableWithoutRoomEndsTheRun) {
  Settings set;
  set.model = "V1+V2+V1*V2";
  set.ncovcol = 2;
  set.lastobs = 3;
  MemSink mem;
  CovTables cov;
  ASSERT_TRUE(parse_model(set, cov, mem.sink()).is_ok());
  const char* msg =
      "The covariate table has no room for the 1 product column(s) of model=V1+V2+V1*V2\n";
  struct Case {
    const char* name;
    int rows, cols;
  };
  for (const Case c : {Case{"no product row", 2, 3}, Case{"too few slots", 3, 2}}) {
    SCOPED_TRACE(c.name);
    // A fresh sink per case keeps the first message out of the second comparison.
    MemSink m;
    Survey d = make_survey(3, 1);
    d.covar = nr::matrix(0, c.rows, 1, c.cols);
    d.covar.fill(0);
    const Status st = fill_product_columns(set, cov.terms, &d, m.sink());
    EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(m.console(), msg);
    EXPECT_EQ(m.log(), msg);
  }
}

// Individuals 1 to 4 carry the four code pairs in combination order, which makes membership easy
// to predict: individual i belongs to combination i. Individual 5 repeats the pair (1, 0) and so
// shares combination 2.
TEST(Tricode, TwoCovariatesGiveFourCombinationsFirstAlternatingFastest) {
  const Survey d = with_covariates({{0, 1, 0, 1, 1}, {0, 0, 1, 1, 0}});
  CovTables cov = model(2, 0, {1, 2});
  ASSERT_TRUE(code(header(2, "V1+V2"), d, &cov).st.is_ok());
  EXPECT_EQ(cov.coding.ncodemax[1], 2);
  EXPECT_EQ(cov.coding.ncodemax[2], 2);
  for (int c = 1; c <= 2; ++c) {
    EXPECT_EQ(cov.coding.nbcode[c][1], 0);
    EXPECT_EQ(cov.coding.nbcode[c][2], 1);
  }
  ASSERT_EQ(cov.coding.cptcoveff, 2);
  EXPECT_EQ(cov.coding.Tvaraff[1], 1);
  EXPECT_EQ(cov.coding.Tvaraff[2], 2);
  ASSERT_EQ(ncombinations(cov), 4);
  const int expect[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int h = 1; h <= 4; ++h) {
    SCOPED_TRACE(h);
    for (int z = 1; z <= 2; ++z) {
      EXPECT_EQ(comb_code(cov, h, z), expect[h - 1][z - 1]);
      // codtab is the stored form of what comb_level works out from h and z, so the two must agree
      // for each combination.
      EXPECT_EQ(cov.coding.codtab[h][z], comb_level(h, z));
    }
    // Individual h has the codes of combination h; individual 5 is (1, 0).
    for (int i = 1; i <= 5; ++i)
      EXPECT_EQ(in_combination(cov, d, i, h), i == h || (i == 5 && h == 2));
  }
  // The format is applied once per effective covariate and the pieces are joined unchanged, so
  // blanks in the format decide the spacing: " V%d=%d " leaves two blanks between the pairs.
  EXPECT_EQ(heading_pairs(cov, 3, "V%d=%d "), "V1=0 V2=1 ");
  EXPECT_EQ(heading_pairs(cov, 2, " V%d=%d "), " V1=1  V2=0 ");
}

TEST(Tricode, CodesModelsAsWritten) {
  struct Case {
    const char* name;
    const char* model;
    int cptcovn, cptcovprod;
    std::vector<int> tvar;
    std::vector<std::vector<double>> columns;
    std::vector<int> tvaraff;
    // An empty list means that the codes of this column are not checked.
    std::vector<std::vector<int>> nbcode;  // codes of columns 1.. as coded
  };
  // In the product-only case the single term is column 3, the product, followed by its factors 1
  // and 2; all three columns get codes, yet none splits the results. In the last two cases column
  // 1 holds three codes, which is no error because the model does not name it.
  const Case kCases[] = {
      {"a covariate coded 1/2 after one coded 0/1",
       "V1+V2",
       2,
       0,
       {1, 2},
       {{0, 1, 1}, {2, 1, 2}},
       {1, 2},
       {{0, 1}, {1, 2}}},
      {"a product-only model has no effective covariate",
       "V1*V2",
       1,
       1,
       {3, 1, 2},
       {{0, 1, 1}, {1, 1, 0}, {0, 1, 0}},
       {},
       {{0, 1}, {0, 1}, {0, 1}}},
      {"a covariate named twice is one effective covariate",
       "V2+V2*age",
       2,
       0,
       {2, 2},
       {{0, 3, 7}, {0, 1, 1}},
       {2},
       {{}, {0, 1}}},
      {"a covariate not in the model is not coded",
       "V3",
       1,
       0,
       {3},
       {{5, 6, 7}, {0, 0, 0}, {4, 9, 9}},
       {3},
       {{}, {}, {4, 9}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Survey d = with_covariates(c.columns);
    CovTables cov = model(c.cptcovn, c.cptcovprod, c.tvar);
    // Product columns come last in the case's columns and are not data columns, so they are taken
    // off: 3 - 1 = 2 for V1*V2.
    const int ncovcol = static_cast<int>(c.columns.size()) - c.cptcovprod;
    const Coded r = code(header(ncovcol, c.model), d, &cov);
    ASSERT_TRUE(r.st.is_ok()) << r.out;
    ASSERT_EQ(cov.coding.cptcoveff, static_cast<int>(c.tvaraff.size()));
    for (int z = 1; z <= cov.coding.cptcoveff; ++z)
      EXPECT_EQ(cov.coding.Tvaraff[z], c.tvaraff[z - 1]);
    for (std::size_t col = 0; col < c.nbcode.size(); ++col)
      for (std::size_t l = 0; l < c.nbcode[col].size(); ++l)
        EXPECT_EQ(cov.coding.nbcode[static_cast<int>(col) + 1][static_cast<int>(l) + 1],
                  c.nbcode[col][l])
            << "column " << col + 1;
    // Two codes per effective covariate give a power of two, and with none of them 1 << 0 leaves a
    // single combination.
    EXPECT_EQ(ncombinations(cov), 1 << cov.coding.cptcoveff);
  }
}

// The 0.5 adds no third code, so the run goes on with two. Membership still fails for individual 3
// in both combinations, as its value equals neither 0 nor 1.
TEST(Tricode, AHalfIsCodedZeroButMatchesNoCombination) {
  const Survey d = with_covariates({{0, 1, 0.5}});
  CovTables cov = model(1, 0, {1});
  ASSERT_TRUE(code(header(1, "V1"), d, &cov).st.is_ok());
  EXPECT_EQ(cov.coding.ncodemax[1], 2);
  EXPECT_TRUE(in_combination(cov, d, 1, 1));
  EXPECT_FALSE(in_combination(cov, d, 3, 1));
  EXPECT_FALSE(in_combination(cov, d, 3, 2));
}

TEST(Tricode, ThreeEffectiveCovariatesGiveEightCombinations) {
  // Individual i has the codes of combination i.
  std::vector<std::vector<double>> cols(3);
  // Covariate z takes bit z - 1 of h - 1, which makes V1 change fastest. For h = 6, h - 1 is 101
  // in binary, giving V1=1, V2=0, V3=1.
  for (int h = 1; h <= 8; ++h)
    for (int z = 1; z <= 3; ++z) cols[z - 1].push_back(((h - 1) >> (z - 1)) & 1);
  const Survey d = with_covariates(cols);
  CovTables cov = model(3, 0, {1, 2, 3});
  ASSERT_TRUE(code(header(3, "V1+V2+V3"), d, &cov).st.is_ok());
  ASSERT_EQ(ncombinations(cov), 8);
  // A set drops duplicates, so a size of 8 at the end proves that no two combinations share a
  // heading.
  std::set<std::string> headings;
  for (int h = 1; h <= ncombinations(cov); ++h) {
    headings.insert(heading_pairs(cov, h, "V%d=%d "));
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(in_combination(cov, d, i, h), i == h) << h << " " << i;
  }
  EXPECT_EQ(headings.size(), 8u);
  EXPECT_EQ(heading_pairs(cov, 2, "V%d=%d "), "V1=1 V2=0 V3=0 ");
  EXPECT_EQ(heading_pairs(cov, 8, "V%d=%d "), "V1=1 V2=1 V3=1 ");
}

// The one combination has no condition to meet, so individual 2 belongs to it although its V1 is
// 1.
TEST(Tricode, WithoutCovariatesThereIsOneCombinationWithoutHeading) {
  const Survey d = with_covariates({{0, 1}});
  CovTables cov;  // cptcovn = 0
  ASSERT_TRUE(code(header(1, "."), d, &cov).st.is_ok());
  EXPECT_EQ(cov.coding.ncodemax[1], 1);
  EXPECT_EQ(cov.coding.cptcoveff, 0);
  EXPECT_EQ(ncombinations(cov), 1);
  EXPECT_EQ(heading_pairs(cov, 1, "V%d=%d "), "");
  EXPECT_TRUE(in_combination(cov, d, 2, 1));
}

// Each case breaks one rule, and the run must end with the same full message on the console and in
// the log. In the product case the factors 5 and 6 are within 0 to 19 and their product 30 is not,
// so the error has to name V1*V2 rather than a factor.
TEST(Tricode, CodesOutsideTheRulesStopTheRun) {
  // All 17 columns are valid two-code covariates, so nothing but their number can stop that run:
  // 2^17 = 131072 combinations would be above the limit of 2^16.
  std::vector<std::vector<double>> many(17);
  for (int c = 0; c < 17; ++c) many[c] = {0, 1};
  std::vector<int> all17;
  for (int c = 1; c <= 17; ++c) all17.push_back(c);
  struct Case {
    const char* name;
    const char* model;
    int cptcovn, cptcovprod;
    std::vector<int> tvar;
    std::vector<std::vector<double>> columns;
    std::string message;
  };
  const Case kCases[] = {
      {"three codes",
       "V1",
       1,
       0,
       {1},
       {{0, 1, 2}},
       "Error: covariate V1 of the model V1 takes 3 distinct code(s) in d.txt (0 1 2): each "
       "covariate named in the model must take exactly two codes\nA covariate of more levels "
       "enters the model as a factor: declare it in the names block of the parameter file, as in "
       "covariate=V1 levels=0:0,1:1,2:2 factor\n"},
      {"a single code",
       "V1",
       1,
       0,
       {1},
       {{1, 1, 1}},
       "Error: covariate V1 of the model V1 takes 1 distinct code(s) in d.txt (1): each covariate "
       "named in the model must take exactly two codes\n"},
      {"a code above 19",
       "V1",
       1,
       0,
       {1},
       {{0, 1, 20}},
       "Error: covariate V1 of individual 103 on line 3 of d.txt is 20: covariate codes must be "
       "whole numbers from 0 to 19\n"},
      {"a negative code",
       "V1",
       1,
       0,
       {1},
       {{0, -1, 1}},
       "Error: covariate V1 of individual 102 on line 2 of d.txt is -1: covariate codes must be "
       "whole numbers from 0 to 19\n"},
      {"a product above 19",
       "V1+V2+V1*V2",
       3,
       1,
       {1, 2, 3, 1, 2},
       {{0, 5}, {0, 6}, {0, 30}},
       "Error: covariate V1*V2 of individual 102 on line 2 of d.txt is 30: covariate codes must be "
       "whole numbers from 0 to 19\n"},
      {"a column the data do not have",
       "V4",
       1,
       0,
       {4},
       {{0, 1}},
       "Error: entry 1 of the model V4 names the covariate column 4, but the data have columns "
       "1..1\n"},
      {"more than 16 effective covariates", "V1+...+V17", 17, 0, all17, many,
       "Error: the model V1+...+V17 names more than 16 covariates of the data; results are split "
       "by every combination of them (2^16 at most)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Survey d = with_covariates(c.columns);
    CovTables cov = model(c.cptcovn, c.cptcovprod, c.tvar);
    if (c.cptcovprod > 0) {
      // The factors of product 1, the same pair that ends tvar {1, 2, 3, 1, 2}. Cases without a
      // product leave this table unallocated.
      cov.terms.Tvard = nr::imatrix(1, 1, 1, 2);
      cov.terms.Tvard[1][1] = 1;
      cov.terms.Tvard[1][2] = 2;
    }
    const int ncovcol = static_cast<int>(c.columns.size()) - c.cptcovprod;
    const Coded r = code(header(ncovcol, c.model), d, &cov);
    EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.log, c.message);
  }
}

// The model `model_text` over covariate columns `columns`, with V2 a factor
// of the codes `codes` and the reference `reference`, parsed and coded.
struct FactorRun {
  Survey survey;
  CovTables cov;
  Status st;
  std::string out;
};

// Runs the three steps in the order they depend on each other and stops at the first that fails,
// so st and out belong to that step. V2 is the factor by construction, so columns needs at least
// two entries.
FactorRun factor_run(const char* model_text, const std::vector<std::vector<double>>& columns,
                     const std::vector<int>& codes, int reference) {
  FactorRun r;
  r.survey = with_covariates(columns);
  const Settings set = header(static_cast<int>(columns.size()), model_text);
  RunLabels labels;
  CovariateInfo f;
  f.column = 2;
  f.name = "pdiag";
  for (const int c : codes) f.levels.emplace_back(c, std::to_string(c));
  f.factor = true;
  f.reference = reference;
  labels.covariates = {f};
  MemSink mem;
  r.st = parse_model(set, labels, r.cov, mem.sink());
  if (r.st.is_ok()) r.st = fill_factor_columns(set, r.cov.terms, &r.survey, mem.sink());
  if (r.st.is_ok()) r.st = code_covariates(set, r.survey, r.cov.terms, &r.cov.coding, mem.sink());
  r.out = mem.console();
  return r;
}

// V1 has 2 levels and V2 has 3, which gives 2 * 3 = 6 combinations. With V1 fastest, combination 5
// has h - 1 = 4 = 0 + 2 * 2: the first level of V1 and the third of V2, code 2.
TEST(Factors, AThreeLevelFactorGivesOneCombinationPerLevelOfEachOtherCovariateLevel) {
  // V1 binary, V2 a factor of codes 0, 1, 2 with reference 1; individual 6
  // repeats individual 1. Level 2 of V2 is seen once only.
  const FactorRun r = factor_run("V1+V2", {{0, 1, 0, 1, 0, 0}, {0, 0, 1, 1, 2, 0}}, {0, 1, 2}, 1);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  const CovTables& cov = r.cov;
  ASSERT_EQ(cov.coding.cptcoveff, 2);
  EXPECT_EQ(cov.coding.Tvaraff[1], 1);
  EXPECT_EQ(cov.coding.Tvaraff[2], 2);
  // Six combinations, not the eight of three binary covariates; V1 fastest.
  ASSERT_EQ(ncombinations(cov), 6);
  const int expect[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}};
  for (int h = 1; h <= 6; ++h) {
    SCOPED_TRACE(h);
    for (int z = 1; z <= 2; ++z) {
      EXPECT_EQ(comb_code(cov, h, z), expect[h - 1][z - 1]);
      EXPECT_EQ(cov.coding.codtab[h][z], comb_level(cov, h, z));
    }
  }
  EXPECT_EQ(heading_pairs(cov, 5, "V%d=%d "), "V1=0 V2=2 ");
  // Each individual is in exactly one combination, and there its model
  // entries (what the likelihood reads) are those the derived tables build.
  ASSERT_EQ(cov.terms.cptcovn, 3);  // V1, V2=0, V2=2
  for (int i = 1; i <= r.survey.imx; ++i) {
    SCOPED_TRACE(i);
    // Counting the matches catches both an individual left out and one that falls into two
    // combinations.
    int in = 0;
    for (int h = 1; h <= 6; ++h) {
      if (!in_combination(cov, r.survey, i, h)) continue;
      ++in;
      // Compares the survey's own model entries with those rebuilt from the combination number. A
      // mismatch would mean that tables by combination describe other covariate values than the
      // individuals in it have.
      for (int k = 1; k <= cov.terms.cptcovn; ++k)
        EXPECT_EQ(r.survey.covar[cov.terms.Tvar[k]][i],
                  comb_code_of_covariate(cov, h, cov.terms.Tvar[k]))
            << "term " << k;
    }
    EXPECT_EQ(in, 1);
  }
  // The indicators: V2=0 for individuals 1, 2, 6; V2=2 for individual 5.
  const double v2_0[] = {1, 1, 0, 0, 0, 1}, v2_2[] = {0, 0, 0, 0, 1, 0};
  // Individuals 3 and 4 have the reference code 1, which has no term of its own: both of their
  // indicators are 0.
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(r.survey.covar[cov.terms.Tvar[2]][i], v2_0[i - 1]);
    EXPECT_EQ(r.survey.covar[cov.terms.Tvar[3]][i], v2_2[i - 1]);
  }
}

// The combinations follow the declared levels 0, 1 and 5, not the codes seen, so combination 3
// stands for code 5 and stays empty. Column 1 merely puts the factor in column 2; its single code
// is accepted as the model does not name V1.
TEST(Factors, ADeclaredLevelTheDataLackStillHasItsCombination) {
  const FactorRun r = factor_run("V2", {{0, 0, 0}, {0, 1, 0}}, {0, 1, 5}, -1);
  ASSERT_TRUE(r.st.is_ok()) << r.out;
  ASSERT_EQ(ncombinations(r.cov), 3);
  EXPECT_EQ(comb_code(r.cov, 3, 1), 5);
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(in_combination(r.cov, r.survey, i, 3));
}

TEST(Factors, AValueThatIsNoLevelStopsTheRunNamingTheLine) {
  const FactorRun r = factor_run("V2", {{0, 0, 0}, {0, 1, 3}}, {0, 1, 2}, -1);
  EXPECT_EQ(r.st.kind, Status::Kind::kExitPrompt);
  EXPECT_EQ(r.out,
            "Error: covariate V2 of individual 103 on line 3 of d.txt is 3, not one of the levels "
            "of the factor V2 (0 1 2)\n");
}

}  // namespace
}  // namespace movra
