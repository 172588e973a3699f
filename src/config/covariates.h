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
#ifndef MOVRA_CONFIG_COVARIATES_H_
#define MOVRA_CONFIG_COVARIATES_H_

#include <vector>

#include "numeric/arrays.h"

namespace movra {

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
};

// The coding of the covariates, from the data.
struct CovariateCoding {
  nr::IVector Tvaraff;
  int cptcoveff = 0;
  nr::IVector ncodemax;  // 1..
  nr::IMatrix nbcode;    // [0..ncovcol+cptcovprod][0..]
  nr::IMatrix codtab;    // [1..2^cptcoveff][1..max(1, cptcoveff)], by effective index
};

// Both, as the model and the derived tables read them.
struct CovTables {
  ModelTerms terms;
  CovariateCoding coding;
};

}  // namespace movra

#endif  // MOVRA_CONFIG_COVARIATES_H_
