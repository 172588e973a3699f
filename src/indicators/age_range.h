// Age ranges of the derived tables. The tables step through ages one year
// (or one model step) at a time in doubles; an age far outside any human
// range would make such a loop endless (x - 1 == x for huge x), so every
// writer first checks its bounds with age_range_usable.
#ifndef MOVRA_INDICATORS_AGE_RANGE_H_
#define MOVRA_INDICATORS_AGE_RANGE_H_

#include <cmath>

namespace movra {

// Largest magnitude of an age bound that a table loop accepts (years).
inline constexpr double kAgeBoundLimit = 1000;

// True when a loop from lo to hi in steps of one year ends in reasonable
// time: an empty range (lo > hi, such as the unset 1e20..-1e20) gives no
// row; otherwise both bounds must lie within -1000..1000 years.
inline bool age_range_usable(double lo, double hi) {
  if (lo > hi) return true;
  return std::fabs(lo) <= kAgeBoundLimit && std::fabs(hi) <= kAgeBoundLimit;
}

}  // namespace movra

#endif  // MOVRA_INDICATORS_AGE_RANGE_H_
