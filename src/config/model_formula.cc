#include "config/model_formula.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/cutv.h"
#include "base/textio.h"

namespace movra {
namespace {

enum class Kind { kPlain, kAge, kProduct };

struct Term {
  Kind kind = Kind::kPlain;
  int n = 0;  // the covariate, or the first factor of a product
  int m = 0;  // the second factor of a product
  std::string text;
};

// Reads a covariate written "V" and its decimal column number into `n`.
// Returns an explanation when `t` is not such a covariate of 1..ncovcol.
std::string covariate(const std::string& t, int ncovcol, int* n) {
  bool shape = t.size() >= 2 && t.size() <= 10 && t[0] == 'V';
  for (std::size_t i = 1; shape && i < t.size(); ++i) shape = t[i] >= '0' && t[i] <= '9';
  if (!shape)
    return spf(
        "'%s' is not a covariate; a covariate is written V and its column number, such "
        "as V2",
        t.c_str());
  std::string x, num;
  cutv(&x, &num, t, 'V');  // "V12" gives "12"
  const long v = std::strtol(num.c_str(), nullptr, 10);
  if (v < 1 || v > ncovcol)
    return spf("V%ld is not a covariate column of the data file (ncovcol=%d)", v, ncovcol);
  *n = static_cast<int>(v);
  return "";
}

// Classifies term k of the formula; returns an explanation when it is not
// one of the shapes of the grammar.
std::string classify(const std::string& t, int k, int ncovcol, Term* term) {
  term->text = t;
  if (t.empty())
    return spf("term %d of the model is empty (two '+' in a row, or a '+' at an end)", k);
  if (t == "age") return spf("term %d is 'age': age is always in the model and needs no term", k);
  if (t == "age*age") return spf("term %d is 'age*age': a squared age is not available", k);
  const int stars = nbocc(t, '*');
  if (stars > 1) return spf("term %d '%s' has more than one '*'", k, t.c_str());
  std::string why;
  if (stars == 0) {
    term->kind = Kind::kPlain;
    why = covariate(t, ncovcol, &term->n);
  } else {
    std::string left, right;
    cutv(&left, &right, t, '*');
    if (t.front() == '*' || t.back() == '*') {
      why = spf("'%s' lacks a factor on one side of its '*'", t.c_str());
    } else if (right == "age") {
      term->kind = Kind::kAge;
      why = covariate(left, ncovcol, &term->n);
    } else if (left == "age") {
      term->kind = Kind::kAge;
      why = covariate(right, ncovcol, &term->n);
    } else {
      term->kind = Kind::kProduct;
      why = covariate(left, ncovcol, &term->n);
      if (why.empty()) why = covariate(right, ncovcol, &term->m);
    }
  }
  if (why.empty()) return "";
  return spf("term %d '%s': %s", k, t.c_str(), why.c_str());
}

Status refuse(const Settings& s, Sink& out, const std::string& why) {
  out.alert_and_log("Error. Non available option model=%s ", s.model.c_str());
  if (!why.empty()) out.alert_and_log("\n%s\n", why.c_str());
  out.log.flush();
  return Status::exit_prompt();
}

}  // namespace

void count_model_terms(const Settings& s, ModelTerms& terms) {
  terms.cptcovn = s.model.size() > 1 ? nbocc(s.model, '+') + 1 : 0;
  terms.ncovmodel = terms.cptcovn + 2;
}

int covar_last_row(const Settings& s) { return s.ncovcol + nbocc(s.model, '*'); }

Status parse_model(const Settings& s, CovTables& cov, Sink& out) {
  const std::string& model = s.model;
  count_model_terms(s, cov.terms);
  cov.terms.cptcovage = 0;
  cov.terms.cptcovprod = 0;
  // Room for every term and the two factors of every possible product.
  const int nt = std::max(15, cov.terms.cptcovn + 2 * nbocc(model, '*'));
  for (nr::IVector* v : {&cov.terms.Tvar, &cov.terms.Tage, &cov.terms.Tprod, &cov.coding.Tvaraff}) {
    *v = nr::ivector(1, nt);
    v->fill(0);
  }
  cov.terms.Tvard = nr::imatrix(1, nt, 1, 2);
  cov.terms.Tvard.fill(0);
  if (model.size() <= 1) return Status::ok();
  if (model == "age" || model == "age*age") return refuse(s, out, "");

  // Check every term before anything is stored. The terms are cut from the
  // right end of the formula.
  std::vector<Term> terms(static_cast<std::size_t>(cov.terms.cptcovn) + 1);
  std::string rest = model;
  for (int k = cov.terms.cptcovn; k >= 1; --k) {
    std::string head, term;
    if (rest.find('+') != std::string::npos) {
      cutv(&head, &term, rest, '+');
    } else {
      term = rest;
    }
    const std::string why = classify(term, k, s.ncovcol, &terms[static_cast<std::size_t>(k)]);
    if (!why.empty()) return refuse(s, out, why);
    rest = head;
  }
  // A product's factors must be covariates of the model by themselves, or
  // the product has no level in any covariate combination.
  for (int k = cov.terms.cptcovn; k >= 1; --k) {
    const Term& t = terms[static_cast<std::size_t>(k)];
    if (t.kind != Kind::kProduct) continue;
    for (int factor : {t.n, t.m}) {
      const bool simple = std::any_of(terms.begin() + 1, terms.end(), [&](const Term& u) {
        return u.kind != Kind::kProduct && u.n == factor;
      });
      if (!simple)
        return refuse(s, out,
                      spf("term %d '%s': its factor V%d is not also a term of the model; add V%d "
                          "as a term of its own",
                          k, t.text.c_str(), factor, factor));
    }
  }
  int q1 = 1;  // next product number
  int q2 = 1;  // next factor slot after cptcovn in Tvar
  for (int k = cov.terms.cptcovn; k >= 1; --k) {
    const Term& t = terms[static_cast<std::size_t>(k)];
    switch (t.kind) {
      case Kind::kPlain:
        cov.terms.Tvar[k] = t.n;
        break;
      case Kind::kAge:
        cov.terms.Tvar[k] = t.n;
        ++cov.terms.cptcovage;
        cov.terms.Tage[cov.terms.cptcovage] = k;
        break;
      case Kind::kProduct: {
        const int row = s.ncovcol + q1;
        cov.terms.Tvar[k] = row;
        cov.terms.Tprod[q1] = k;
        cov.terms.Tvard[q1][1] = t.n;
        cov.terms.Tvard[q1][2] = t.m;
        cov.terms.Tvar[cov.terms.cptcovn + q2] = t.n;
        cov.terms.Tvar[cov.terms.cptcovn + q2 + 1] = t.m;
        ++q1;
        q2 += 2;
        break;
      }
    }
  }
  cov.terms.cptcovprod = q1 - 1;
  return Status::ok();
}

std::string term_name(const ModelTerms& t, int c) {
  if (c == 1) return "intercept";
  if (c == 2) return "age";
  const int k = c - 2;
  // A term is a product or a covariate (alone or times age), never both.
  for (int q = 1; q <= t.cptcovprod; ++q)
    if (t.Tprod[q] == k) return spf("V%d*V%d", t.Tvard[q][1], t.Tvard[q][2]);
  for (int q = 1; q <= t.cptcovage; ++q)
    if (t.Tage[q] == k) return spf("V%d*age", t.Tvar[k]);
  return spf("V%d", t.Tvar[k]);
}

}  // namespace movra
