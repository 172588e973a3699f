/*
 * Checks how a model formula such as V1+V2*age becomes the covariate tables: the number of terms,
 * the column behind each term, the lists of age terms and products, the dummies of a factor, and
 * the names of the coefficients. Each test runs a table of formulas through count_model_terms or
 * parse_model, with a fresh CovTables per case, and compares the tables or the exact error text.
 * The tables checked here are numbered from 1 and the expected vectors from 0, hence the shifts by
 * one in the loops.
 */
#include "config/model_formula.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "../support/mem_sink.h"
#include "base/textio.h"

namespace movra {
namespace {

// The result of one parse with all it printed, so that a test can check both that good formulas
// are silent and that bad ones are explained.
struct Parsed {
  Status status;
  std::string console;
  std::string log;
};

// Runs the form of parse_model that takes no labels, so no covariate is a factor. The tables go to
// the caller's cov, and the texts are copied out because the sink ends with this function.
Parsed parse(const char* model, int ncovcol, CovTables& cov) {
  Settings s;
  s.model = model;
  s.ncovcol = ncovcol;
  testsupport::MemSink mem;
  Parsed r{parse_model(s, cov, mem.sink()), "", ""};
  r.console = mem.console();
  r.log = mem.log();
  return r;
}

TEST(ModelFormula, CountsTheTermsFromThePlusSigns) {
  struct Case {
    const char* model;
    int cptcovn;
  };
  // A product or an age term counts as one term: V1*V2+V3+V4*V5 has two plus signs and so three
  // terms. Counting does not check the grammar, as the same formula is refused by parse_model
  // further down for want of its factors as terms.
  const Case kCases[] = {{".", 0}, {"", 0}, {"V2", 1}, {"V1+V2*age", 2}, {"V1*V2+V3+V4*V5", 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    Settings s;
    s.model = c.model;
    CovTables cov;
    count_model_terms(s, cov.terms);
    EXPECT_EQ(cov.terms.cptcovn, c.cptcovn);
    // The two extra coefficients are the intercept and the age, which belong to every model.
    EXPECT_EQ(cov.terms.ncovmodel, c.cptcovn + 2);
  }
}

TEST(ModelFormula, ParsesTermsIntoTheCovariateTables) {
  struct Case {
    const char* model;
    int ncovcol;
    int cptcovage, cptcovprod;
    std::vector<int> tvar;  // Tvar[1..]: the terms, then the factors of each product
    // The positions in the formula of the terms multiplied by age, from right to left:
    // V1*age+V2+V3*age gives 3, then 1.
    std::vector<int> tage;
    std::vector<int> tprod;
    std::vector<std::pair<int, int>> tvard;
  };
  // Builds V1+V2+...+V20 to try a formula with more terms than the 15 entries that Tvar has at
  // least. The string must outlive the cases, which keep a pointer to its characters.
  std::string twenty = "V1";
  std::vector<int> one_to_twenty = {1};
  for (int k = 2; k <= 20; ++k) {
    twenty += spf("+V%d", k);
    one_to_twenty.push_back(k);
  }
  // In the longest product case ncovcol is 5. V4*V5, term 3, is the rightmost product and gets
  // column 6; V1*V2, term 1, gets column 7. Tvar therefore starts 7, 3, 6 and goes on with the
  // plain terms 1, 2, 4, 5, then the factors 4, 5 of the first product and 1, 2 of the second.
  const Case kCases[] = {
      {".", 2, 0, 0, {}, {}, {}, {}},
      {"V2", 2, 0, 0, {2}, {}, {}, {}},
      {"V1+V2*age", 2, 1, 0, {1, 2}, {2}, {}, {}},
      {"age*V3+V1", 3, 1, 0, {3, 1}, {1}, {}, {}},
      {"V1+V2+V1*V2", 2, 0, 1, {1, 2, 3, 1, 2}, {}, {3}, {{1, 2}}},
      // A factor that enters the model multiplied by age is a covariate of it.
      {"V2*age+V1+V1*V2", 2, 1, 1, {2, 1, 3, 1, 2}, {1}, {3}, {{1, 2}}},
      // Products and age terms are numbered from the right end.
      {"V1*V2+V3+V4*V5+V1+V2+V4+V5",
       5,
       0,
       2,
       {7, 3, 6, 1, 2, 4, 5, 4, 5, 1, 2},
       {},
       {3, 1},
       {{4, 5}, {1, 2}}},
      {"V1*age+V2+V3*age", 3, 2, 0, {1, 2, 3}, {3, 1}, {}, {}},
      {twenty.c_str(), 20, 0, 0, one_to_twenty, {}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    CovTables cov;
    const Parsed r = parse(c.model, c.ncovcol, cov);
    ASSERT_TRUE(r.status.is_ok()) << r.console;
    EXPECT_EQ(r.console, "");
    EXPECT_EQ(r.log, "");
    EXPECT_EQ(cov.terms.cptcovage, c.cptcovage);
    EXPECT_EQ(cov.terms.cptcovprod, c.cptcovprod);
    // Stops the test before the loop below could read past the end of the table.
    ASSERT_GE(cov.terms.Tvar.hi(), static_cast<int>(c.tvar.size()));
    // The table keeps a minimum size of 15 however short the formula is, even for a model without
    // terms.
    EXPECT_GE(cov.terms.Tvar.hi(), 15);
    for (std::size_t k = 0; k < c.tvar.size(); ++k)
      EXPECT_EQ(cov.terms.Tvar[static_cast<int>(k) + 1], c.tvar[k]) << "Tvar[" << k + 1 << "]";
    for (std::size_t q = 0; q < c.tage.size(); ++q)
      EXPECT_EQ(cov.terms.Tage[static_cast<int>(q) + 1], c.tage[q]) << "Tage[" << q + 1 << "]";
    for (std::size_t q = 0; q < c.tprod.size(); ++q) {
      const int q1 = static_cast<int>(q) + 1;
      EXPECT_EQ(cov.terms.Tprod[q1], c.tprod[q]) << "Tprod[" << q1 << "]";
      // The pair q belongs to the product q, so tvard and tprod must have the same length in each
      // case.
      const auto [n, m] = c.tvard[q];
      EXPECT_EQ(cov.terms.Tvard[q1][1], n);
      EXPECT_EQ(cov.terms.Tvard[q1][2], m);
      // The product's column is ncovcol + q.
      EXPECT_EQ(cov.terms.Tvar[cov.terms.Tprod[q1]], c.ncovcol + q1);
    }
  }
}

TEST(ModelFormula, RefusesFormulasOutsideTheGrammar) {
  struct Case {
    const char* model;
    int ncovcol;
    const char* reason;  // the line after the model message; "" for none
  };
  // A lone age or age*age gets the general message without a reason, but the same term beside
  // another one gets a line of its own. Where two products lack their factors, as in
  // V1*V2+V3+V4*V5, the one on the right is named, in keeping with the numbering from the right
  // end; within a product the left factor is named first.
  const Case kCases[] = {
      {"age", 2, ""},
      {"age*age", 2, ""},
      {"V1+age", 2, "term 2 is 'age': age is always in the model and needs no term"},
      {"age*age+V1", 2, "term 1 is 'age*age': a squared age is not available"},
      {"V1*V2*age", 2, "term 1 'V1*V2*age' has more than one '*'"},
      {"X1", 2,
       "term 1 'X1': 'X1' is not a covariate; a covariate is written V and its column number, "
       "such as V2"},
      {"V1+V2a", 2,
       "term 2 'V2a': 'V2a' is not a covariate; a covariate is written V and its column number, "
       "such as V2"},
      {"V1+V3", 2, "term 2 'V3': V3 is not a covariate column of the data file (ncovcol=2)"},
      {"V0", 2, "term 1 'V0': V0 is not a covariate column of the data file (ncovcol=2)"},
      {"V1+", 2, "term 2 of the model is empty (two '+' in a row, or a '+' at an end)"},
      {"V1+V2*", 2, "term 2 'V2*': 'V2*' lacks a factor on one side of its '*'"},
      {"V1*V2", 2,
       "term 1 'V1*V2': its factor V1 is not also a term of the model; add V1 as a term of its "
       "own"},
      {"V1+V1*V2", 2,
       "term 2 'V1*V2': its factor V2 is not also a term of the model; add V2 as a term of its "
       "own"},
      {"V1*V2+V3+V4*V5", 5,
       "term 3 'V4*V5': its factor V4 is not also a term of the model; add V4 as a term of its "
       "own"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    CovTables cov;
    const Parsed r = parse(c.model, c.ncovcol, cov);
    EXPECT_EQ(r.status.kind, Status::Kind::kExitPrompt);
    // The general message ends with a blank and no newline. A reason, if there is one, starts on a
    // new line and brings its own newline at the end.
    std::string expected = std::string("Error. Non available option model=") + c.model + " ";
    if (*c.reason) expected += std::string("\n") + c.reason + "\n";
    // Both outputs are compared with the same text, so the log must hold the refusal word for
    // word.
    EXPECT_EQ(r.console, expected);
    EXPECT_EQ(r.log, expected);
  }
}

// The names block of a factor V<column> with the codes `codes`.
CovariateInfo factor(int column, const std::vector<int>& codes, int reference = -1) {
  // factor(2, {0, 1, 2}) gives column 2 the name f2 and the levels L0, L1 and L2. The names differ
  // from the V form on purpose of the checks, which can then tell a label from a column.
  CovariateInfo c;
  c.column = column;
  c.name = "f" + std::to_string(column);
  for (const int code : codes) c.levels.emplace_back(code, "L" + std::to_string(code));
  c.factor = true;
  // With the default of -1 the first listed level serves as the reference in the cases below: the
  // codes {1, 2, 3} give dummies for 2 and 3.
  c.reference = reference;
  return c;
}

// A factor with n levels takes n - 1 terms, one per level other than the reference, in the place
// of its single term. Each dummy reads a row of its own, numbered after the data columns and the
// product columns: with 3 columns and one product, the product is 4 and the dummies start at 5.
TEST(ModelFormula, ExpandsTheTermsOfAFactorIntoOneDummyPerNonReferenceLevel) {
  struct Case {
    const char* model;
    std::vector<CovariateInfo> declared;
    std::vector<std::string> names;  // model_term_name of terms 1..cptcovn
    std::vector<int> tvar;           // Tvar[1..cptcovn]
    // Positions count the expanded terms. V2+V2*age with two dummies becomes four terms, of which
    // 3 and 4 carry age, listed from the right as 4, 3.
    std::vector<int> tage;
    // The dummies, by row: column, code, row.
    std::vector<std::tuple<int, int, int>> dummies;
  };
  // Three covariate columns; dummy rows follow them (and the products).
  const Case kCases[] = {
      {"V1+V2",
       {factor(2, {0, 1, 2})},
       {"V1", "V2=1", "V2=2"},
       {1, 4, 5},
       {},
       {{2, 1, 4}, {2, 2, 5}}},
      // The reference need not be the first level; the others keep their order.
      {"V2+V1",
       {factor(2, {0, 1, 2}, 1)},
       {"V2=0", "V2=2", "V1"},
       {4, 5, 1},
       {},
       {{2, 0, 4}, {2, 2, 5}}},
      // A term and its product with age share the indicator rows.
      {"V2+V2*age",
       {factor(2, {0, 3, 5})},
       {"V2=3", "V2=5", "V2=3*age", "V2=5*age"},
       {4, 5, 4, 5},
       {4, 3},
       {{2, 3, 4}, {2, 5, 5}}},
      // A product of two plain covariates keeps its column ncovcol + 1.
      {"V1+V3+V1*V3+V2",
       {factor(2, {1, 2, 3})},
       {"V1", "V3", "V1*V3", "V2=2", "V2=3"},
       {1, 3, 4, 5, 6},
       {},
       {{2, 2, 5}, {2, 3, 6}}},
      // Two factors.
      {"V1+V3",
       {factor(1, {0, 1, 2}), factor(3, {0, 1})},
       {"V1=1", "V1=2", "V3=1"},
       {4, 5, 6},
       {},
       {{1, 1, 4}, {1, 2, 5}, {3, 1, 6}}},
      // A declared factor the model does not name changes nothing.
      {"V1", {factor(2, {0, 1, 2})}, {"V1"}, {1}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    Settings s;
    s.model = c.model;
    s.ncovcol = 3;
    RunLabels labels;
    labels.covariates = c.declared;
    testsupport::MemSink mem;
    // Filled by a call of its own, apart from the parse, so that the two counts can be compared.
    ModelTerms counted;
    ASSERT_TRUE(count_model_terms(s, labels, counted, mem.sink()).is_ok()) << mem.console();
    CovTables cov;
    ASSERT_TRUE(parse_model(s, labels, cov, mem.sink()).is_ok()) << mem.console();
    EXPECT_EQ(mem.console(), "");
    // The count that sizes the parameter blocks agrees with the parse.
    EXPECT_EQ(counted.cptcovn, cov.terms.cptcovn);
    EXPECT_EQ(counted.ncovmodel, cov.terms.ncovmodel);
    // Must hold before the loop, which uses the term number to index the expected names and
    // columns.
    ASSERT_EQ(cov.terms.cptcovn, static_cast<int>(c.names.size()));
    for (int k = 1; k <= cov.terms.cptcovn; ++k) {
      EXPECT_EQ(model_term_name(cov.terms, k), c.names[static_cast<std::size_t>(k - 1)]) << k;
      EXPECT_EQ(cov.terms.Tvar[k], c.tvar[static_cast<std::size_t>(k - 1)]) << k;
    }
    ASSERT_EQ(cov.terms.cptcovage, static_cast<int>(c.tage.size()));
    for (int q = 1; q <= cov.terms.cptcovage; ++q)
      EXPECT_EQ(cov.terms.Tage[q], c.tage[static_cast<std::size_t>(q - 1)]);
    ASSERT_EQ(cov.terms.dummies.size(), c.dummies.size());
    for (std::size_t d = 0; d < c.dummies.size(); ++d) {
      const auto [column, code, row] = c.dummies[d];
      EXPECT_EQ(cov.terms.dummies[d].column, column);
      EXPECT_EQ(cov.terms.dummies[d].code, code);
      EXPECT_EQ(cov.terms.dummies[d].row, row);
    }
  }
}

// Each case has one thing wrong, and the whole message is compared, so a change of wording in the
// parser has to be made here too.
TEST(ModelFormula, RefusesWrongFactorsNamingWhatIsWrong) {
  struct Case {
    const char* name;
    const char* model;
    CovariateInfo declared;
    const char* message;
  };
  CovariateInfo no_levels = factor(2, {});
  // One and nine levels lie just outside the two ends of the range 2 to 8. The column case
  // declares V5 while the model names V2, which shows that a declaration is checked against the
  // data even if the model does not use it. The product case is an error of the formula, not of
  // the names block, and so begins with the model message.
  const Case kCases[] = {
      {"one level", "V2", factor(2, {1}),
       "Error in the names block of the parameter file: the factor V2 has 1 level(s): a factor "
       "has 2 to 8 levels, each given as levels=CODE:LABEL,...\n"},
      {"no levels= at all", "V2", no_levels,
       "Error in the names block of the parameter file: the factor V2 has 0 level(s): a factor "
       "has 2 to 8 levels, each given as levels=CODE:LABEL,...\n"},
      {"nine levels", "V2", factor(2, {0, 1, 2, 3, 4, 5, 6, 7, 8}),
       "Error in the names block of the parameter file: the factor V2 has 9 level(s): a factor "
       "has 2 to 8 levels, each given as levels=CODE:LABEL,...\n"},
      {"a reference that is no level", "V2", factor(2, {0, 1, 2}, 4),
       "Error in the names block of the parameter file: the reference 4 of the factor V2 is not "
       "one of its levels\n"},
      {"a column the data lack", "V2", factor(5, {0, 1, 2}),
       "Error in the names block of the parameter file: covariate=V5 is declared a factor, but "
       "the data file has covariate columns 1..3\n"},
      {"a product with a factor", "V1+V2+V1*V2", factor(2, {0, 1, 2}),
       "Error. Non available option model=V1+V2+V1*V2 \nterm 3 'V1*V2': V2 is a factor, and a "
       "product with a factor is not available (V2*age gives an age effect per level)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Settings s;
    s.model = c.model;
    s.ncovcol = 3;
    RunLabels labels;
    labels.covariates = {c.declared};
    testsupport::MemSink mem;
    CovTables cov;
    const Status st = parse_model(s, labels, cov, mem.sink());
    EXPECT_EQ(st.kind, Status::Kind::kExitPrompt);
    EXPECT_EQ(mem.console(), c.message);
    EXPECT_EQ(mem.log(), c.message);
  }
}

// The coefficients of each model formula in the parameter layout, under
// the names of the run's labels when it has them.
TEST(TermName, NamesInterceptAgeAndEveryKindOfModelTerm) {
  struct Case {
    const char* model;
    std::vector<CovariateInfo> declared;
    std::vector<std::string> names;
  };
  // The names follow the formula from left to right after the intercept and the age, so age*V2+V1
  // lists V2*age before V1, and an age product is written with age last however the formula puts
  // it.
  const Case kCases[] = {
      {".", {}, {"intercept", "age"}},
      {"V1", {}, {"intercept", "age", "V1"}},
      {"V1+V2*age", {}, {"intercept", "age", "V1", "V2*age"}},
      {"age*V2+V1", {}, {"intercept", "age", "V2*age", "V1"}},
      {"V1+V2+V1*V2+V3", {}, {"intercept", "age", "V1", "V2", "V1*V2", "V3"}},
      // A factor's dummies by the names block: f2 with the levels L0, L1, L2.
      {"V1+V2*age", {factor(2, {0, 1, 2})}, {"intercept", "age", "V1", "f2=L1*age", "f2=L2*age"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.model);
    Settings s;
    s.model = c.model;
    s.ncovcol = 3;
    RunLabels labels;
    labels.covariates = c.declared;
    testsupport::MemSink out;
    CovTables cov;
    ASSERT_TRUE(parse_model(s, labels, cov, out.sink()).is_ok()) << out.console();
    // term_name is given nothing but the terms, so the labels must be stored there before it can
    // write f2=L1 for a level of V2.
    cov.terms.labels = labels;  // as the run keeps them
    std::vector<std::string> names;
    // Coefficient 1 is the intercept, 2 the age, and from 3 on coefficient k is the model term k -
    // 2. In the factor case ncovmodel is 2 + 1 + 2 = 5: V1 gives one term and the three levels of
    // V2 give two.
    for (int k = 1; k <= cov.terms.ncovmodel; ++k) names.push_back(term_name(cov.terms, k));
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
}  // namespace movra
