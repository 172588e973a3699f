/*
 * Turns an estimate with its standard error, or a set of simulated draws, into two bounds. The
 * delta-method functions build a symmetric interval on the log or logit scale and map it back; the
 * percentile one works in place on the caller's vector.
 */
#include "indicators/intervals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The q-quantile of the sorted values v[0..n-1], n >= 2.
double quantile_sorted(const std::vector<double>& v, std::size_t n, double q) {
  // With n = 5 and q = 0.975, pos is 3.9: lo = 3, hi = 4 and f = 0.9, nine tenths of the way from
  // v[3] to v[4].
  const double pos = q * static_cast<double>(n - 1);
  const std::size_t lo = static_cast<std::size_t>(std::floor(pos));
  const std::size_t hi = std::min(lo + 1, n - 1);
  const double f = pos - static_cast<double>(lo);
  return v[lo] + f * (v[hi] - v[lo]);
}

}  // namespace

Interval years_interval(double x, double se) {
  if (!std::isfinite(x) || !std::isfinite(se) || x <= 0) return {kNaN, kNaN};
  const double h = kZ975 * se / x;
  return {x * std::exp(-h), x * std::exp(h)};
}

Interval probability_interval(double x, double se) {
  if (!std::isfinite(x) || !std::isfinite(se) || x <= 0 || x >= 1) return {kNaN, kNaN};
  const double l = std::log(x / (1 - x));
  const double h = kZ975 * se / (x * (1 - x));
  // The inverse logit, written for either sign without overflow.
  const auto expit = [](double t) {
    return t >= 0 ? 1 / (1 + std::exp(-t)) : std::exp(t) / (1 + std::exp(t));
  };
  return {expit(l - h), expit(l + h)};
}

Interval percentile_interval(std::vector<double>& draws) {
  // NaN would break the ordering std::sort needs, so non-finite draws go behind `end` and stay
  // unsorted.
  const auto end =
      std::partition(draws.begin(), draws.end(), [](double v) { return std::isfinite(v); });
  const std::size_t n = static_cast<std::size_t>(end - draws.begin());
  if (n < 2) return {kNaN, kNaN};
  std::sort(draws.begin(), end);
  return {quantile_sorted(draws, n, 0.025), quantile_sorted(draws, n, 0.975)};
}

}  // namespace movra
