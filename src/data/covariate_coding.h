// Covariate coding: the product columns of the model in the survey, the
// distinct codes that each covariate of the model takes in the data, the
// effective covariates (the data covariates named as simple model terms, by
// which every result is split) and the table of their combinations.
//
// Codes are whole numbers 0..kMaxCode; a stored value is turned into its code
// by truncation toward zero. nbcode[c][l], l = 1..: the l-th smallest code of
// covariate column c. Every effective covariate takes exactly two codes, so
// there are 2^cptcoveff combinations (see data/combinations.h for the level
// of a covariate in a combination).
#ifndef MOVRA_DATA_COVARIATE_CODING_H_
#define MOVRA_DATA_COVARIATE_CODING_H_

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra {

inline constexpr int kMaxCode = 19;       // covariate codes are 0..kMaxCode
inline constexpr int kMaxEffective = 16;  // at most 2^16 combinations

// Fills the product columns of the survey: for product q = 1..cptcovprod of
// the parsed model `cov`, covar[ncovcol + q][i] = covar[m][i] * covar[n][i]
// over the individuals i = 1..imx, with n, m = Tvard[q][1..2]. Reads only the
// data columns; writes only the product rows. Fails (message on the console
// and in the log, exit prompt) when covar has no room for the products (it
// was not allocated with covar_last_row() rows and imx columns or more).
Status fill_product_columns(const Settings& set, const ModelTerms& terms, Survey* data, Sink& out);

// Fills the dummy rows of the factors of the parsed model `terms`:
// covar[d.row][i] = 1 when covar[d.column][i] is d.code, else 0, for every
// dummy d and individual i = 1..imx, first growing covar to the last dummy
// row (the rows of the data and the products are kept). Fails (message on
// the console and in the log, exit prompt) when a value of a factor is not
// one of its declared codes, naming the individual, its line and the codes.
Status fill_factor_columns(const Settings& set, const ModelTerms& terms, Survey* data, Sink& out);

// Codes the covariates of model entries j = 1..cptcovn + 2*cptcovprod (the
// terms, then the two factors of each product) over individuals 1..imx:
// allocates and fills ncodemax[j] and nbcode[Tvar[j]][1..ncodemax[j]], then
// Tvaraff[1..cptcoveff] (the columns 1..ncovcol named as terms, or whose
// dummies are, increasing, each once), nlevels and cptcoveff.
// Fails (message on the console and in the log, exit prompt) when a model
// entry names no column of covar, when a value is outside -1 < v < kMaxCode+1,
// when an effective covariate that is not a factor does not take exactly two
// codes, or when there are more than kMaxEffective effective covariates or
// more than 2^kMaxEffective combinations.
Status tricode(const Settings& set, const Survey& data, const ModelTerms& terms,
               CovariateCoding* coding, Sink& out);

// Allocates codtab [1..ncombinations][1..max(1, cptcoveff)] and fills it with
// codtab[h][z] = comb_level(h, z).
void fill_codtab(CovariateCoding* coding);

// The coding step of a run: allocates nbcode and ncodemax with ncodemax[1] =
// 1, runs tricode when cptcovn > 0, then fills codtab. Reads the model
// terms, writes the coding (ncodemax, nbcode, cptcoveff, Tvaraff, codtab).
Status code_covariates(const Settings& set, const Survey& data, const ModelTerms& terms,
                       CovariateCoding* coding, Sink& out);

}  // namespace movra

#endif  // MOVRA_DATA_COVARIATE_CODING_H_
