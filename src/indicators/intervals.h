// The 95 % intervals of the derived figures: delta-method intervals drawn on
// a scale where the figure is unbounded, so that they stay in its range, and
// the percentile intervals of simulated draws.
//
// Delta method on a transformed scale g: the interval is
//   g^-1( g(x) -/+ z * se * g'(x) ),  z = kZ975 (numeric/normal_interval.h),
// with g = log for a number of years (x > 0; g'(x) = 1 / x) and g = logit
// for a probability (0 < x < 1; g'(x) = 1 / (x (1 - x))). A figure at the
// edge of its range (0 years, a probability of 0 or 1), or without a
// finite SE, has no interval (both bounds NaN, written as missing).
#ifndef MOVRA_INDICATORS_INTERVALS_H_
#define MOVRA_INDICATORS_INTERVALS_H_

#include <vector>

#include "numeric/normal_interval.h"

namespace movra {

// The product of a gradient component g and a covariance element v in a
// delta-method sum: 0 when g is exactly 0, whatever v is. A parameter that
// the figure does not depend on (its central difference is exactly 0) then
// adds nothing, even when it has no variance (NaN): the SE of the figure is
// kept. Otherwise g * v, so that the sums are the same bits as g * v summed.
inline double delta_product(double g, double v) { return g == 0.0 ? 0.0 : g * v; }

// The normal interval x -/+ z se of a parameter, unbounded:
// normal_interval (numeric/normal_interval.h).

// The interval of a number of years x > 0 on the log scale:
// x * exp(-/+ z se / x).
Interval years_interval(double x, double se);

// The interval of a probability 0 < x < 1 on the logit scale.
Interval probability_interval(double x, double se);

// The percentile interval of simulated values: the 2.5 % and 97.5 %
// quantiles of the finite values of `draws` (linear interpolation between
// order statistics, quantile q at position q (n - 1) of the sorted values).
// Reorders `draws`. Both bounds NaN with fewer than two finite values.
Interval percentile_interval(std::vector<double>& draws);

}  // namespace movra

#endif  // MOVRA_INDICATORS_INTERVALS_H_
