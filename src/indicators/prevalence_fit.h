// How far the observed prevalence by age lies from the model's: the largest
// standardised difference between the two prevalences that the reports draw
// against each other.
//
// For live state j, whole age x and combination k, with p the observed
// prevalence of the prevalence period (indicators/observed_prevalence.h,
// age class x) from n interviews in a live state at that age and
// combination (not weighted), and m the model's stable prevalence at age x
// (indicators/stable_prevalence_variance.h),
//   z = (p - m) / sqrt(p (1 - p) / n),
// the difference in binomial standard errors of the observed prevalence.
// The model's own uncertainty is left out: it is far smaller than that of
// one age of the survey. A cell is compared only when n >= kMinPrevalenceN
// and 0 < p < 1 (a prevalence of 0 or 1 has no binomial standard error,
// and a handful of interviews gives an approximation of no use); the others
// are skipped and counted.
#ifndef MOVRA_INDICATORS_PREVALENCE_FIT_H_
#define MOVRA_INDICATORS_PREVALENCE_FIT_H_

#include <limits>

#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence_variance.h"

namespace movra {

// The fewest interviews at an age and combination for it to be compared.
inline constexpr int kMinPrevalenceN = 20;

struct PrevalenceDifference {
  bool found = false;  // some cell was compared; the fields below hold its largest |z|
  int state = 0, age = 0, combination = 0;
  double observed = std::numeric_limits<double>::quiet_NaN();  // p
  double model = std::numeric_limits<double>::quiet_NaN();     // m
  int interviews = 0;                                          // n
  double z = std::numeric_limits<double>::quiet_NaN();         // signed
  int compared = 0;  // cells (state, age, combination) compared
  int skipped = 0;   // cells with both prevalences but too few interviews or p in {0, 1}
};

// Compares every state, age of `vpl` and combination of both tables and
// returns the cell of largest |z| (the first one met on a tie, in the order
// combination, age, state). Reads only.
PrevalenceDifference largest_prevalence_difference(const ObservedPrevalence& period,
                                                   const StablePrevalenceVarianceTable& vpl);

}  // namespace movra

#endif  // MOVRA_INDICATORS_PREVALENCE_FIT_H_
