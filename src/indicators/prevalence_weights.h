// Reading prevalences used as weights from tables [age][live state]
// [combination] (the observed prevalence `probs` and its moving average,
// both allocated by alloc_probs): ages are integer indexes, years truncated
// toward zero. A cell without data holds NaN, which no reader may take for a
// prevalence.
#ifndef MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_
#define MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_

#include "numeric/arrays.h"

namespace movra {

// t[a][i][k], or the missing value (not a number) when the cell lies outside
// the table or holds no prevalence (anything outside 0..1).
double prevalence_at(const nr::Arr3& t, int a, int i, int k);

}  // namespace movra

#endif  // MOVRA_INDICATORS_PREVALENCE_WEIGHTS_H_
