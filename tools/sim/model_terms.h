// The model formula of a simulated survey and the regressors it implies.
//
// Grammar: a text of at most one character (".") means no covariates;
// otherwise terms separated by '+', each Vn (covariate n), Vn*age or age*Vn
// (covariate n times age) or Vn*Vm (product of two covariates), with n, m in
// 1..ncov. Terms are numbered from 1 in the order written. The regressors of
// one step, as Movra's transition model builds them for an individual:
// x[1] = 1, x[2] = age in years, x[2 + k] = value of term k (times age for an
// age interaction, the product of the two covariates for a product).
#ifndef MOVRA_TOOLS_SIM_MODEL_TERMS_H_
#define MOVRA_TOOLS_SIM_MODEL_TERMS_H_

#include <string>
#include <vector>

namespace movra::sim {

struct Term {
  enum class Kind { kCovariate, kAgeInteraction, kProduct };
  Kind kind = Kind::kCovariate;
  int v1 = 0;  // covariate number, or the first factor of a product
  int v2 = 0;  // the second factor of a product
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

// Fills x[0..ncovmodel-1] with the regressors at `age` for an individual
// whose covariates are cov[1..ncov] (cov[0] unused).
void regressors(const ModelTerms& model, const int* cov, double age, double* x);

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_MODEL_TERMS_H_
