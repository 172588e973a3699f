// Centred moving average of the observed prevalence over age.
//
// Tables are three-dimensional [age][live state][combination] with ages as
// integer indexes (an age in years truncated toward zero), live states
// 1..nlstate and combinations 1..ncomb. A cell whose window reaches outside
// the table is left as copied; a missing prevalence (not a number) makes
// every window that contains it missing too, never a prevalence of 0.
#ifndef MOVRA_FORECAST_MOVING_AVERAGE_H_
#define MOVRA_FORECAST_MOVING_AVERAGE_H_

#include "numeric/arrays.h"

namespace movra {

// Smooths `probs` into `mobaverage` for ages bage, bage+1, ... <= fage
// (doubles, the index of an age is its truncation), live states 1..nlstate
// and combinations 1..ncomb. Widths 3, 5 and 7 give that window; 1 means 5.
// The value at age a is the unweighted mean over ages a-h..a+h; near the ends
// the window narrows: the passes w = 3, 5, ... up to the width each start
// again from `probs` and cover ages bage+h..fage-h, so the two end ages keep
// the raw values, the next ones inward the 3-year mean, and so on. Returns 0,
// or -1 when `mov_average` is not 1, 3, 5 or 7 (then `mobaverage` is untouched).
int movingaverage(const nr::Arr3& probs, double bage, double fage, nr::Arr3& mobaverage,
                  int mov_average, int nlstate, int ncomb);

}  // namespace movra

#endif  // MOVRA_FORECAST_MOVING_AVERAGE_H_
