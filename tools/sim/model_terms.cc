/*
 * Turns a model formula into a list of terms, and that list into regressor values for one
 * individual at one age. parse_model splits the text at '+', checks each term as it comes and then
 * the list as a whole. expand_factor can rewrite a parsed list so that a factor is held as
 * indicators of its levels. regressors walks the list it is given, and a term's position there
 * fixes its slot in x, so parameters must be laid out for the same list, in the same order.
 */
#include "sim/model_terms.h"

#include <cctype>
#include <vector>

namespace movra::sim {

namespace {

// Reads "Vn" with n in 1..ncov; returns n, or 0 when `s` has another shape,
// -1 when n is out of range.
int covariate_number(const std::string& s, int ncov) {
  if (s.size() < 2 || s[0] != 'V') return 0;
  int n = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return 0;
    // Ends a long digit string before n can overflow: from at most 1000, one more digit gives at
    // most 10009.
    if (n > 1000) return -1;
    n = n * 10 + (s[i] - '0');
  }
  return n >= 1 && n <= ncov ? n : -1;
}

// Turns the two failures of covariate_number into different messages: with two covariates V3 is
// out of range (-1), while W1 has the wrong shape (0). The message quotes the whole term, as s may
// be just one side of a '*'.
bool factor(const std::string& s, const std::string& term, int ncov, int* n, std::string* err) {
  *n = covariate_number(s, ncov);
  if (*n > 0) return true;
  if (*n < 0)
    *err = "model term '" + term + "' names covariate " + s.substr(1) + ", but there are " +
           std::to_string(ncov) + " covariates (--ncov)";
  else
    *err = "unknown model term '" + term + "' (expected Vn, Vn*age, age*Vn or Vn*Vm)";
  return false;
}

}  // namespace

bool parse_model(const std::string& text, int ncov, ModelTerms* out, std::string* err) {
  out->text = text;
  out->terms.clear();
  if (text.size() <= 1) return true;
  if (text == "age" || text == "age*age") {
    *err = "model=" + text + " is not available: age is always in the model";
    return false;
  }
  std::size_t start = 0;
  // The bound is inclusive so that a trailing '+' is noticed: "V1+" leaves start = 3, the size of
  // the text, which gives an empty term and an error. After a proper last term start is size + 1
  // and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string::npos) end = text.size();
    const std::string term = text.substr(start, end - start);
    Term t;
    const std::size_t star = term.find('*');
    if (term.empty()) {
      *err = "empty model term in '" + text + "'";
      return false;
    }
    if (star == std::string::npos) {
      if (!factor(term, term, ncov, &t.v1, err)) return false;
    } else {
      const std::string left = term.substr(0, star), right = term.substr(star + 1);
      if (right.find('*') != std::string::npos) {
        *err = "unknown model term '" + term + "' (at most one '*' in a term)";
        return false;
      }
      if (right == "age" || left == "age") {
        t.kind = Term::Kind::kAgeInteraction;
        if (!factor(right == "age" ? left : right, term, ncov, &t.v1, err)) return false;
      } else {
        t.kind = Term::Kind::kProduct;
        if (!factor(left, term, ncov, &t.v1, err) || !factor(right, term, ncov, &t.v2, err))
          return false;
        if (t.v1 == t.v2) {
          *err = "model term '" + term + "' multiplies a covariate by itself";
          return false;
        }
      }
    }
    for (const Term& u : out->terms) {
      // Products match in either order, so V1*V2+V2*V1 is a duplicate. In the other kinds v2 stays
      // 0 on both sides.
      const bool same =
          u.kind == t.kind && ((u.v1 == t.v1 && u.v2 == t.v2) ||
                               (t.kind == Term::Kind::kProduct && u.v1 == t.v2 && u.v2 == t.v1));
      if (same) {
        *err = "model term '" + term + "' appears twice in '" + text + "'";
        return false;
      }
    }
    out->terms.push_back(t);
    start = end + 1;
  }
  // The limit applies to terms as written; expand_factor does not check it again after adding
  // dummies.
  if (out->terms.size() > 5) {
    *err = "model '" + text + "' has " + std::to_string(out->terms.size()) +
           " terms; at most 5 are allowed";
    return false;
  }
  // Movra defines a covariate's level in a combination through its own
  // term, so both factors of a product must also be simple terms.
  for (const Term& t : out->terms) {
    if (t.kind != Term::Kind::kProduct) continue;
    for (const int f : {t.v1, t.v2}) {
      bool found = false;
      for (const Term& u : out->terms)
        found = found || (u.kind == Term::Kind::kCovariate && u.v1 == f);
      if (!found) {
        *err = "in model '" + text + "' the product's factor V" + std::to_string(f) +
               " must also appear as a term of its own";
        return false;
      }
    }
  }
  return true;
}

bool expand_factor(int column, int levels, ModelTerms* model, std::string* err) {
  // Built aside, so that a refused product leaves the model's terms as they were.
  std::vector<Term> terms;
  for (const Term& t : model->terms) {
    const bool of_factor = t.v1 == column || (t.kind == Term::Kind::kProduct && t.v2 == column);
    if (!of_factor) {
      terms.push_back(t);
      continue;
    }
    if (t.kind == Term::Kind::kProduct) {
      *err = "in model '" + model->text + "' a product with the factor V" + std::to_string(column) +
             " is not available";
      return false;
    }
    // Level 0 gets no term. With three levels V1 becomes two dummies, for levels 1 and 2, and the
    // terms behind it move up one place; the formula text stays as written.
    for (int level = 1; level < levels; ++level) {
      Term d = t;
      d.level = level;
      terms.push_back(d);
    }
  }
  model->terms = std::move(terms);
  return true;
}

void regressors(const ModelTerms& model, const int* cov, double age, double* x) {
  x[0] = 1.0;
  x[1] = age;
  for (std::size_t k = 0; k < model.terms.size(); ++k) {
    const Term& t = model.terms[k];
    switch (t.kind) {
      case Term::Kind::kCovariate:
        // A negative level means the covariate's own value. Otherwise the term is an indicator:
        // code 2 of three levels gives 0 and 1, and the reference code 0 gives 0 in both.
        x[2 + k] = t.level < 0 ? cov[t.v1] : (cov[t.v1] == t.level ? 1.0 : 0.0);
        break;
      case Term::Kind::kAgeInteraction:
        x[2 + k] = (t.level < 0 ? cov[t.v1] : (cov[t.v1] == t.level ? 1.0 : 0.0)) * age;
        break;
      case Term::Kind::kProduct:
        // No level is looked at here, because expand_factor refuses products with a factor.
        x[2 + k] = cov[t.v1] * cov[t.v2];
        break;
    }
  }
}

}  // namespace movra::sim
