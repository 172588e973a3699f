/*
 * Turns the model formula, such as "V1+V2+V1*V2+V2*age", into the numbered tables of ModelTerms,
 * and names the terms back from those tables. split_terms cuts the formula and classify checks
 * each piece; parse_model then expands factor terms into one term per non-reference level, gives
 * products and indicators their covar rows, and fills Tvar, Tage, Tprod and Tvard. Problems travel
 * as explanation strings, empty meaning success, until a public function reports them through the
 * Sink and returns an exit status. The naming functions need tables that parse_model has filled.
 */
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
  // -1 can mark an ordinary term because declared_factors refuses negative level codes.
  int level = -1;  // a dummy term: the level of factor n it indicates
};

// Reads a covariate written "V" and its decimal column number into `n`.
// Returns an explanation when `t` is not such a covariate of 1..ncovcol.
std::string covariate(const std::string& t, int ncovcol, int* n) {
  // At most nine digits after the V, so the number fits a long even where that has 32 bits, and
  // the test against ncovcol sees the true value.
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
  // These two get messages of their own, and catching "age*age" here means that below, when one
  // side of a '*' is "age", the other must be a covariate.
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
    // Tested before the sides are compared, so that "age*" is reported as lacking a factor and not
    // as an empty covariate name.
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
  // Puts the term number and text before the inner reason, as in "term 2 'V9': V9 is not a
  // covariate column of the data file (ncovcol=5)".
  return spf("term %d '%s': %s", k, t.c_str(), why.c_str());
}

// The factors that `labels` declares, by increasing column, into `out`.
// Returns an explanation of the first wrong declaration.
std::string declared_factors(const Settings& s, const RunLabels& labels, std::vector<Factor>* out) {
  out->clear();
  for (const CovariateInfo& c : labels.covariates) {
    if (!c.factor) continue;
    if (c.column < 1 || c.column > s.ncovcol)
      return spf(
          "covariate=V%d is declared a factor, but the data file has covariate columns 1..%d",
          c.column, s.ncovcol);
    Factor f;
    f.column = c.column;
    for (const auto& level : c.levels) f.codes.push_back(level.first);
    // The duplicate test, the lowest code taken by front() and the binary search below all rely on
    // this order.
    std::sort(f.codes.begin(), f.codes.end());
    if (std::adjacent_find(f.codes.begin(), f.codes.end()) != f.codes.end())
      return spf("the factor V%d names a level code twice", c.column);
    if (!f.codes.empty() && f.codes.front() < 0)
      return spf("the factor V%d has the level code %d: codes are whole numbers from 0", c.column,
                 f.codes.front());
    const int n = static_cast<int>(f.codes.size());
    if (n < 2 || n > kMaxFactorLevels)
      return spf(
          "the factor V%d has %d level(s): a factor has 2 to %d levels, each given as "
          "levels=CODE:LABEL,...",
          c.column, n, kMaxFactorLevels);
    // A negative reference means none was given, and the lowest code is used. The codes cannot be
    // empty here, since fewer than two levels were refused above.
    f.reference = c.reference < 0 ? f.codes.front() : c.reference;
    if (!std::binary_search(f.codes.begin(), f.codes.end(), f.reference))
      return spf("the reference %d of the factor V%d is not one of its levels", f.reference,
                 c.column);
    for (const Factor& g : *out)
      if (g.column == f.column) return spf("covariate=V%d is declared twice", c.column);
    out->push_back(std::move(f));
  }
  std::sort(out->begin(), out->end(),
            [](const Factor& a, const Factor& b) { return a.column < b.column; });
  return "";
}

// Returns a pointer into the vector, valid only while the vector is not changed. It searches the
// declared factors, whereas factor_of_column searches those the model uses.
const Factor* find_factor(const std::vector<Factor>& factors, int column) {
  for (const Factor& f : factors)
    if (f.column == column) return &f;
  return nullptr;
}

// Splits the model into its terms, classified, terms[1..cptcovn] (terms[0]
// unused). Returns an explanation of the first term outside the grammar.
std::string split_terms(const Settings& s, int cptcovn, std::vector<Term>* terms) {
  // cptcovn must be the count of terms as written, one more than the number of '+'. A count
  // already expanded for factors would make the loop run past the formula's left end.
  terms->assign(static_cast<std::size_t>(cptcovn) + 1, Term());
  // The terms are cut from the right end of the formula.
  std::string rest = s.model;
  // For "V1+V2*age", k=2 takes "V2*age" and leaves "V1", which k=1 takes whole. With several wrong
  // terms, the rightmost is therefore the one reported.
  for (int k = cptcovn; k >= 1; --k) {
    std::string head, term;
    if (rest.find('+') != std::string::npos) {
      cutv(&head, &term, rest, '+');
    } else {
      term = rest;
    }
    const std::string why = classify(term, k, s.ncovcol, &(*terms)[static_cast<std::size_t>(k)]);
    if (!why.empty()) return why;
    rest = head;
  }
  return "";
}

// Common exit for a refused formula. An empty `why` prints only the general line, and the log is
// flushed before the exit status is returned.
Status refuse(const Settings& s, Sink& out, const std::string& why) {
  out.alert_and_log("Error. Non available option model=%s ", s.model.c_str());
  if (!why.empty()) out.alert_and_log("\n%s\n", why.c_str());
  out.log.flush();
  return Status::exit_prompt();
}

}  // namespace

void count_model_terms(const Settings& s, ModelTerms& terms) {
  // A model of zero or one character counts as having no terms. The 2 added below is for the
  // intercept and age, the first two names in term_name.
  terms.cptcovn = s.model.size() > 1 ? nbocc(s.model, '+') + 1 : 0;
  terms.ncovmodel = terms.cptcovn + 2;
}

// Gives the term count after factor expansion without filling any table, so that it agrees with
// the cptcovn parse_model sets later for an accepted formula.
Status count_model_terms(const Settings& s, const RunLabels& labels, ModelTerms& terms, Sink& out) {
  count_model_terms(s, terms);
  std::vector<Factor> factors;
  if (const std::string why = declared_factors(s, labels, &factors); !why.empty()) {
    out.alert_and_log("Error in the names block of the parameter file: %s\n", why.c_str());
    return Status::exit_prompt();
  }
  if (factors.empty() || terms.cptcovn == 0) return Status::ok();
  // A formula outside the grammar is counted as written: parse_model names it.
  std::vector<Term> parsed;
  if (!split_terms(s, terms.cptcovn, &parsed).empty()) return Status::ok();
  for (int k = 1; k < static_cast<int>(parsed.size()); ++k) {
    const Term& t = parsed[static_cast<std::size_t>(k)];
    const Factor* f = t.kind == Kind::kProduct ? nullptr : find_factor(factors, t.n);
    // The term is already counted once and becomes L - 1 terms, hence L - 2 more. With four levels
    // for V2, "V1+V2" goes from 2 to 4 terms: V1 and three indicators.
    if (f != nullptr) terms.cptcovn += static_cast<int>(f->codes.size()) - 2;
  }
  terms.ncovmodel = terms.cptcovn + 2;
  return Status::ok();
}

// Counts every '*', age interactions included, so it is an upper bound for the product rows:
// "V1+V2+V1*V2+V1*age" with ncovcol=2 gives 4, while its one product uses row 3.
int covar_last_row(const Settings& s) { return s.ncovcol + nbocc(s.model, '*'); }

Status parse_model(const Settings& s, CovTables& cov, Sink& out) {
  return parse_model(s, RunLabels(), cov, out);
}

// Works in a fixed order: split and check, expand factors, size the tables, refuse, then fill. The
// tables are allocated and zeroed before a bad formula is refused, but no term entry is written to
// them until every check has passed.
Status parse_model(const Settings& s, const RunLabels& labels, CovTables& cov, Sink& out) {
  const std::string& model = s.model;
  // Resets the count to the terms as written, even if the caller had obtained the expanded one,
  // because split_terms depends on it.
  count_model_terms(s, cov.terms);
  cov.terms.cptcovage = 0;
  cov.terms.cptcovprod = 0;
  cov.terms.factors.clear();
  cov.terms.dummies.clear();
  std::vector<Factor> declared;
  if (const std::string why = declared_factors(s, labels, &declared); !why.empty()) {
    out.alert_and_log("Error in the names block of the parameter file: %s\n", why.c_str());
    return Status::exit_prompt();
  }
  // Check every term before anything is stored.
  std::vector<Term> written;
  const bool terms_given = model.size() > 1 && model != "age" && model != "age*age";
  const std::string why = terms_given ? split_terms(s, cov.terms.cptcovn, &written) : "";
  // The terms of a factor stand for one term per non-reference level.
  std::vector<Term> terms(1);
  int nprod = 0;
  if (why.empty()) {
    for (std::size_t k = 1; k < written.size(); ++k) {
      const Term& t = written[k];
      // Products are counted now because the indicator rows start after the product rows, and
      // cptcovprod itself is set only at the end.
      nprod += t.kind == Kind::kProduct ? 1 : 0;
      const Factor* f = t.kind == Kind::kProduct ? nullptr : find_factor(declared, t.n);
      if (f == nullptr) {
        terms.push_back(t);
        continue;
      }
      // A factor may appear both as V2 and as V2*age; it is recorded once.
      if (factor_of_column(cov.terms, f->column) == nullptr) cov.terms.factors.push_back(*f);
      for (const int code : f->codes) {
        if (code == f->reference) continue;
        Term d = t;
        d.level = code;
        terms.push_back(d);
      }
    }
    if (terms_given) {
      cov.terms.cptcovn = static_cast<int>(terms.size()) - 1;
      cov.terms.ncovmodel = cov.terms.cptcovn + 2;
    }
  }
  std::sort(cov.terms.factors.begin(), cov.terms.factors.end(),
            [](const Factor& a, const Factor& b) { return a.column < b.column; });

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
  if (!why.empty()) return refuse(s, out, why);

  // A product's factors must be covariates of the model by themselves, or
  // the product has no level in any covariate combination; and a product
  // with a factor has no single column.
  for (int k = static_cast<int>(written.size()) - 1; k >= 1; --k) {
    const Term& t = written[static_cast<std::size_t>(k)];
    if (t.kind != Kind::kProduct) continue;
    for (int factor : {t.n, t.m}) {
      // An age interaction is enough: V1*age satisfies the condition for V1 in V1*V2. The search
      // skips the placeholder at index 0.
      const bool simple = std::any_of(written.begin() + 1, written.end(), [&](const Term& u) {
        return u.kind != Kind::kProduct && u.n == factor;
      });
      if (!simple)
        return refuse(s, out,
                      spf("term %d '%s': its factor V%d is not also a term of the model; add V%d "
                          "as a term of its own",
                          k, t.text.c_str(), factor, factor));
      if (find_factor(declared, factor) != nullptr)
        return refuse(s, out,
                      spf("term %d '%s': V%d is a factor, and a product with a factor is not "
                          "available (V%d*age gives an age effect per level)",
                          k, t.text.c_str(), factor, factor));
    }
  }
  // One covar row per indicator, numbered from the left, after the products.
  for (std::size_t k = 1; k < terms.size(); ++k) {
    const Term& t = terms[k];
    if (t.level < 0) continue;
    // V2 and V2*age share their indicator rows. With ncovcol=3, one product and a factor V2 of
    // codes 1, 2, 3 with reference 1, the product has row 4, V2=2 row 5 and V2=3 row 6.
    const bool known =
        std::any_of(cov.terms.dummies.begin(), cov.terms.dummies.end(),
                    [&](const FactorDummy& d) { return d.column == t.n && d.code == t.level; });
    if (!known)
      cov.terms.dummies.push_back(
          {t.n, t.level, s.ncovcol + nprod + static_cast<int>(cov.terms.dummies.size()) + 1});
  }
  auto dummy_row = [&](const Term& t) {
    for (const FactorDummy& d : cov.terms.dummies)
      if (d.column == t.n && d.code == t.level) return d.row;
    // Not reached for a term with a level, since the loop above entered each such column and code.
    return 0;
  };
  int q1 = 1;  // next product number
  int q2 = 1;  // next factor slot after cptcovn in Tvar
  // Running from the right numbers products and age interactions from the right too: the last
  // product in the formula is product 1. For "V1+V2+V1*V2" with ncovcol=2, Tvar[3]=3, Tprod[1]=3,
  // Tvard[1] holds 1 and 2, and Tvar[4]=1, Tvar[5]=2.
  for (int k = cov.terms.cptcovn; k >= 1; --k) {
    const Term& t = terms[static_cast<std::size_t>(k)];
    const int column = t.level >= 0 ? dummy_row(t) : t.n;
    switch (t.kind) {
      case Kind::kPlain:
        cov.terms.Tvar[k] = column;
        break;
      case Kind::kAge:
        cov.terms.Tvar[k] = column;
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

std::string model_term_name(const ModelTerms& terms, int k) {
  // Products are looked up first because their Tvar entry is a covar row, not a data column; V1*V2
  // in row 3 would otherwise be named "V3".
  for (int q = 1; q <= terms.cptcovprod; ++q)
    if (terms.Tprod[q] == k) return spf("V%d*V%d", terms.Tvard[q][1], terms.Tvard[q][2]);
  const FactorDummy* d = dummy_of_row(terms, terms.Tvar[k]);
  const std::string base =
      d != nullptr ? spf("V%d=%d", d->column, d->code) : spf("V%d", terms.Tvar[k]);
  // The suffix is added to either kind of base, giving "V1*age" or "V2=3*age".
  for (int q = 1; q <= terms.cptcovage; ++q)
    if (terms.Tage[q] == k) return base + "*age";
  return base;
}

std::string term_name(const ModelTerms& t, int c) {
  if (c == 1) return "intercept";
  if (c == 2) return "age";
  // Positions from 3 on are the model terms, so c=3 is term 1. The formula-style name then goes
  // through the labels of the names block.
  return name_term(t.labels, model_term_name(t, c - 2));
}

}  // namespace movra
