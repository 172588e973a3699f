// The normal 95 % interval, the one quantile of every interval of the
// results: estimate -/+ kZ975 SE, kZ975 = Phi^-1(0.975). The intervals on
// other scales (indicators/intervals.h) and the table of the estimates
// (model/estimates_table.h) build on it.
#ifndef MOVRA_NUMERIC_NORMAL_INTERVAL_H_
#define MOVRA_NUMERIC_NORMAL_INTERVAL_H_

#include <cmath>
#include <limits>

namespace movra {

// The 97.5 % quantile of the standard normal distribution.
inline constexpr double kZ975 = 1.959963984540054;

// A two-sided interval; both bounds NaN when it cannot be computed.
struct Interval {
  double lower = std::numeric_limits<double>::quiet_NaN();
  double upper = std::numeric_limits<double>::quiet_NaN();
};

// The normal interval x -/+ kZ975 se (a parameter, unbounded); both bounds
// NaN when x or se is not finite.
inline Interval normal_interval(double x, double se) {
  if (!std::isfinite(x) || !std::isfinite(se)) return {};
  return {x - kZ975 * se, x + kZ975 * se};
}

// The square root of a positive variance; NaN (missing) otherwise.
inline double standard_error(double var) {
  return std::isfinite(var) && var > 0 ? std::sqrt(var) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace movra

#endif  // MOVRA_NUMERIC_NORMAL_INTERVAL_H_
