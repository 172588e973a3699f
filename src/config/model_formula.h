// The model formula: its terms counted right after the header is read (so
// that the blocks of the parameter file can be read), and parsed into the
// covariate tables once the data are in memory.
//
// Grammar: a text of at most one character (such as ".") means no
// covariates; otherwise terms separated by '+', each one of
//   Vn        covariate column n (1..ncovcol)
//   Vn*age    covariate n times age (also written age*Vn)
//   Vn*Vm     the product of covariates n and m, a column of its own
//             (ncovcol + q for product q, filled in the survey by
//             fill_product_columns); n and m must also be terms of the model.
// Terms are numbered from the left (k = 1..cptcovn); the age interactions
// and the products are numbered in the order the parse meets them, from the
// right end of the formula: in V1*V2+V3+V4*V5, product 1 is V4*V5 (term 3).
//
// With factors (config/covariates.h), a term Vn or Vn*age of a factor n of L
// levels stands for L - 1 terms in place, one per non-reference level in
// increasing code order; a product with a factor is refused. The terms are
// then numbered as expanded: with V2 a factor of codes 0, 1, 2 (reference 0),
// V1+V2 has the terms V1, V2=1, V2=2 and the coefficients c, d, e.
#ifndef MOVRA_CONFIG_MODEL_FORMULA_H_
#define MOVRA_CONFIG_MODEL_FORMULA_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "config/run_labels.h"
#include "config/settings.h"

namespace movra {

// Sets `cov.terms.cptcovn` (0, or the number of '+' plus one when the model is
// longer than one character) and `cov.terms.ncovmodel` = cptcovn + 2.
void count_model_terms(const Settings& s, ModelTerms& terms);

// Checks the factors that `labels` declares (2..kMaxFactorLevels distinct
// codes of 0 or more, a reference among them, a column of 1..ncovcol) and
// sets `terms.cptcovn` and `terms.ncovmodel` with every term of a factor
// counted as its dummies. Without factors it counts as the form above. A
// wrong declaration is named on the console and in the log and ends at the
// exit prompt.
Status count_model_terms(const Settings& s, const RunLabels& labels, ModelTerms& terms, Sink& out);

// The last row of the covariate table covar (rows 0..this, columns
// 1..lastobs): ncovcol plus one row for each '*' of the model, the most
// products it can hold.
int covar_last_row(const Settings& s);

// Allocates Tvar, Tage, Tprod, Tvard and Tvaraff of `cov` (sized from the
// model, at least 15 entries, all 0) and fills cptcovn, ncovmodel,
// cptcovage, cptcovprod, Tvar, Tage, Tprod and Tvard from `s.model`; nothing
// else is written. A formula outside the grammar prints and logs "Error. Non
// available option model=%s " (followed, but for the whole texts "age" and
// "age*age", by a line naming the faulty term) and ends at the exit prompt.
Status parse_model(const Settings& s, CovTables& cov, Sink& out);

// As above, with the factors that `labels` declares dummy-coded: fills also
// `cov.terms.factors` (the factors that some term names) and
// `cov.terms.dummies`. A product with a factor ends at the exit prompt, named.
Status parse_model(const Settings& s, const RunLabels& labels, CovTables& cov, Sink& out);

// The name of model term k (1..cptcovn): "V1", "V1*age", "V1*V2", and for
// the dummy of level 2 of a factor V3, "V3=2" or "V3=2*age".
std::string model_term_name(const ModelTerms& terms, int k);

// Returns the name of coefficient c (1..ncovmodel) of every transition:
// "intercept", "age", then that of model term k = c - 2 (model_term_name)
// under the names of the run's labels (name_term of config/run_labels.h:
// "sex=female" for "V1=2" when the names block names them).
std::string term_name(const ModelTerms& terms, int c);

}  // namespace movra

#endif  // MOVRA_CONFIG_MODEL_FORMULA_H_
