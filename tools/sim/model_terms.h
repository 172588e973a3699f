// The model formula of a simulated survey and the regressors it implies.
//
// Grammar: a text of at most one character (".") means no covariates;
// otherwise terms separated by '+', each Vn (covariate n), Vn*age or age*Vn
// (covariate n times age) or Vn*Vm (product of two covariates), with n, m in
// 1..ncov. Terms are numbered from 1 in the order written. The regressors of
// one step, as Movra's transition model builds them for an individual:
// x[1] = 1, x[2] = age in years, x[2 + k] = value of term k (times age for an
// age interaction, the product of the two covariates for a product).
//
// A factor (--factor) of L levels, codes 0..L-1 with the reference 0, is
// dummy-coded as Movra codes it: each term Vn or Vn*age of the factor stands
// for L - 1 terms in place, the indicators of levels 1..L-1 (times age).
#ifndef MOVRA_TOOLS_SIM_MODEL_TERMS_H_
#define MOVRA_TOOLS_SIM_MODEL_TERMS_H_

#include <string>
#include <vector>

namespace movra::sim {

struct Term {
  enum class Kind { kCovariate, kAgeInteraction, kProduct };
  Kind kind = Kind::kCovariate;
  int v1 = 0;      // covariate number, or the first factor of a product
  int v2 = 0;      // the second factor of a product
  int level = -1;  // a dummy term of a factor: the level it indicates
};

struct ModelTerms {
  std::string text = ".";
  std::vector<Term> terms;
  int ncovmodel() const { return static_cast<int>(terms.size()) + 2; }
};

// Parses `text` for a survey with `ncov` covariates into `out`. Fails, with
// a message in `err`, on a term of another shape, a covariate number outside
// 1..ncov, the formulas "age" and "age*age", a product whose factor is not
// also a term of its own, or more than 5 terms.
bool parse_model(const std::string& text, int ncov, ModelTerms* out, std::string* err);

// Replaces each term of covariate `column` (a factor of `levels` codes
// 0..levels-1) in `model` by its dummies of levels 1..levels-1. Fails, with a
// message in `err`, on a product with the factor.
bool expand_factor(int column, int levels, ModelTerms* model, std::string* err);

// Fills x[0..ncovmodel-1] with the regressors at `age` for an individual
// whose covariates are cov[1..ncov] (cov[0] unused).
void regressors(const ModelTerms& model, const int* cov, double age, double* x);

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_MODEL_TERMS_H_
