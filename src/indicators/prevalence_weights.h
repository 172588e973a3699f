// Tables of prevalences by [age][live state][combination], as the observed
// prevalence and its moving average are kept: ages are integer indexes
// (years truncated toward zero) 1..130. A cell without data holds the
// missing value, which no reader may take for a prevalence.
#ifndef MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_
#define MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_

#include "numeric/arrays.h"

namespace movra {

// Allocates a table [1..130][1..max(8, nlstate)][1..max(8, ncomb)] filled
// with the missing value (not a number).
nr::Arr3 make_prevalence_table(int nlstate, int ncomb);

// t[a][i][k], or the missing value (not a number) when the cell lies outside
// the table or holds no prevalence (anything outside 0..1).
double prevalence_at(const nr::Arr3& t, int a, int i, int k);

}  // namespace movra

#endif  // MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_
