// Covariate tables: the model terms of the model formula (ModelTerms) and
// the coding of the covariates in the data (CovariateCoding).
//
// Tvar[k], k = 1..cptcovn: covariate column of model term k (ncovcol + q for
// product q); entries cptcovn + 2q - 1 and cptcovn + 2q hold the two factor
// columns of product q. Tage[q]: term number of the q-th age interaction.
// Tprod[q]: term number of product q; Tvard[q][1..2]: its factor columns.
// The coding, filled by the coding step from the data: ncodemax, nbcode[c][l] (l-th smallest code
// of covariate c), Tvaraff[1..cptcoveff] (effective covariates, increasing), codtab[h][z] (level of
// effective covariate z in combination h). The tables are sized from the model, not fixed.
//
// Factors (covariates declared `factor` in the names block of the parameter
// file, config/run_labels.h) are dummy-coded: a term Vn or Vn*age of a factor
// of L levels becomes L - 1 consecutive terms, one per level other than the
// reference, in increasing code order, each the 0/1 indicator of its level
// (times age for Vn*age). Each indicator is a column of the survey's covar of
// its own, row ncovcol + cptcovprod + d for dummy d = 1..dummies.size(), so
// that the likelihood reads a dummy term as any other (covar[Tvar[k]][i]).
// A model without factors has no dummies and is coded exactly as before.
#ifndef MOVRA_CONFIG_COVARIATES_H_
#define MOVRA_CONFIG_COVARIATES_H_

#include <vector>

#include "config/run_labels.h"
#include "numeric/arrays.h"

namespace movra {

// A covariate column dummy-coded by the model: its levels and its reference.
struct Factor {
  int column = 0;          // 1..ncovcol
  std::vector<int> codes;  // every level, increasing (2..kMaxFactorLevels of them)
  int reference = 0;       // one of codes
};

// The indicator of one non-reference level of a factor.
struct FactorDummy {
  int column = 0;  // the factor's column
  int code = 0;    // the level it indicates
  int row = 0;     // its row of covar: ncovcol + cptcovprod + (index + 1)
};

// At most this many levels in a factor.
inline constexpr int kMaxFactorLevels = 8;

// The model terms, from the model formula.
struct ModelTerms {
  int cptcovn = 0;     // number of terms
  int ncovmodel = 2;   // cptcovn + 2
  int cptcovage = 0;   // terms multiplied by age
  int cptcovprod = 0;  // product terms
  nr::IVector Tvar;    // 1..max(15, cptcovn + 2*cptcovprod)
  nr::IVector Tage;
  nr::IVector Tprod;
  nr::IMatrix Tvard;  // [1..][1..2]
  // The names of the states, the covariates and their levels (the names
  // block of the parameter file), for the modern outputs; empty without one.
  RunLabels labels;
  std::vector<Factor> factors;       // the factors of the model, by increasing column
  std::vector<FactorDummy> dummies;  // by row; Tvar[k] is a row of one for a dummy term
};

// The dummy whose covar row is `row`, or nullptr when the row is a column of
// the data or a product.
inline const FactorDummy* dummy_of_row(const ModelTerms& terms, int row) {
  for (const FactorDummy& d : terms.dummies)
    if (d.row == row) return &d;
  return nullptr;
}

// The factor of column `column`, or nullptr when the column is not a factor.
inline const Factor* factor_of_column(const ModelTerms& terms, int column) {
  for (const Factor& f : terms.factors)
    if (f.column == column) return &f;
  return nullptr;
}

// The coding of the covariates, from the data.
struct CovariateCoding {
  nr::IVector Tvaraff;
  int cptcoveff = 0;
  nr::IVector ncodemax;  // 1..
  nr::IMatrix nbcode;    // [0..ncovcol+cptcovprod][0..]
  nr::IMatrix codtab;    // [1..ncombinations][1..max(1, cptcoveff)], by effective index
  // The number of levels of effective covariate z at z - 1: 2, or the levels
  // of a factor. Empty: every effective covariate has two.
  std::vector<int> nlevels;
};

// Both, as the model and the derived tables read them.
struct CovTables {
  ModelTerms terms;
  CovariateCoding coding;
};

}  // namespace movra

#endif  // MOVRA_CONFIG_COVARIATES_H_
