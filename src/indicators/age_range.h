// Age ranges of the derived tables. The tables step through ages one year
// (or one model step) at a time in doubles; an age far outside any human
// range would make such a loop endless (x - 1 == x for huge x), so every
// writer first checks its bounds with age_range_usable.
#ifndef MOVRA_INDICATORS_AGE_RANGE_H_
#define MOVRA_INDICATORS_AGE_RANGE_H_

#include <cmath>

namespace movra {

// Largest magnitude of an age bound that a table loop accepts (years).
inline constexpr double kAgeBoundLimit = 1e5;

// True when both bounds are finite and of a magnitude a loop can step
// through; an empty range (lo > hi) is usable and gives no row.
inline bool age_range_usable(double lo, double hi) {
  return std::isfinite(lo) && std::isfinite(hi) && std::fabs(lo) <= kAgeBoundLimit &&
         std::fabs(hi) <= kAgeBoundLimit;
}

}  // namespace movra

#endif  // MOVRA_INDICATORS_AGE_RANGE_H_
