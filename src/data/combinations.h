// Covariate combinations: the one shared way in which every result writer
// enumerates the combinations of effective covariates, tests membership,
// looks up the code of a covariate in a combination and prints a heading.
//
// Combinations are numbered h = 1..ncombinations(). The level of effective
// covariate z (1..cptcoveff) in combination h is
//   level(h, z) = 1 + floor((h - 1) / 2^(z - 1)) mod 2,
// so the first effective covariate alternates fastest: with two, the
// combinations are (1,1), (2,1), (1,2), (2,2). Its code is
// nbcode[Tvaraff[z]][level(h, z)]. A covariate looked up by its column number
// c uses the z with Tvaraff[z] = c.
//
// With a factor among the effective covariates (nlevels of the coding), the
// numbering is the same with mixed radices: effective covariate z has n_z
// levels (2, or those of the factor) and
//   level(h, z) = 1 + floor((h - 1) / (n_1 ... n_(z-1))) mod n_z,
// so a factor of three levels gives three combinations, one per level, and
// with every n_z = 2 the numbering is the one above.
#ifndef MOVRA_DATA_COMBINATIONS_H_
#define MOVRA_DATA_COMBINATIONS_H_

#include <string>

#include "config/covariates.h"
#include "data/survey.h"

namespace movra {

// Number of combinations: 1 without covariates, else the product of the
// numbers of levels of the effective covariates (2^cptcoveff without factors).
int ncombinations(const CovTables& cov);

// Level number (1 or 2) of effective covariate z in combination h when every
// effective covariate has two levels.
inline int comb_level(int h, int z) { return 1 + (((h - 1) >> (z - 1)) & 1); }

// Level number (1..n_z) of effective covariate z in combination h.
int comb_level(const CovTables& cov, int h, int z);

// Code of effective covariate z in combination h.
int comb_code(const CovTables& cov, int h, int z);

// Effective index z of covariate column c, or 0 when c is not effective.
int effective_index(const CovTables& cov, int c);

// Code of covariate column c in combination h; 0 when c is not effective.
// For the covar row of a factor's dummy, 1 when the factor's code in h is the
// dummy's level, else 0.
int comb_code_of_covariate(const CovTables& cov, int h, int c);

// True when individual i belongs to combination h: no covariates, or every
// effective covariate's stored value equals its code in h exactly.
bool in_combination(const CovTables& cov, const Survey& data, int i, int h);

// The heading pairs of combination h: `pair_fmt` (" V%d=%d " or "V%d=%d ",
// or another format with two %d) for each effective covariate in order, with
// Tvaraff[z] and its code.
std::string heading_pairs(const CovTables& cov, int h, const char* pair_fmt);

// Combination h in words for the modern outputs: for each effective
// covariate, its name, `eq` and the label of its code (the names block of
// cov.terms.labels; without one "V<n>" and the code), joined by `sep`:
// "sex = female, pdiag = IHD". "" without covariates.
std::string group_text(const CovTables& cov, int h, const char* eq, const char* sep);

}  // namespace movra

#endif  // MOVRA_DATA_COMBINATIONS_H_
