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
#ifndef MOVRA_CONFIG_MODEL_FORMULA_H_
#define MOVRA_CONFIG_MODEL_FORMULA_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "config/settings.h"

namespace movra {

// Sets `cov.terms.cptcovn` (0, or the number of '+' plus one when the model is
// longer than one character) and `cov.terms.ncovmodel` = cptcovn + 2.
void count_model_terms(const Settings& s, ModelTerms& terms);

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

// Returns the name of coefficient c (1..ncovmodel) of every transition:
// "intercept", "age", then for model term k = c - 2 "V<n>" (Tvar[k]),
// "V<n>*age" (an age interaction) or "V<n>*V<m>" (a product, by its two
// factor columns), from the tables parse_model filled.
std::string term_name(const ModelTerms& terms, int c);

}  // namespace movra

#endif  // MOVRA_CONFIG_MODEL_FORMULA_H_
