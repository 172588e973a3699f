/*
 * Computes a chi-square tail probability from one of two expansions of the incomplete gamma
 * function, both scaled by a factor formed in logarithms so that large powers do not overflow.
 */
#include "numeric/chi_square.h"

#include <cmath>
#include <limits>

namespace movra {
namespace {

constexpr double kEps = 1e-15;
constexpr int kMaxTerms = 10000;
constexpr double kTiny = 1e-300;

// P(a, z) by its series e^-z z^a / Gamma(a+1) * sum z^n / ((a+1)...(a+n)).
double lower_series(double a, double z) {
  double term = 1.0 / a, sum = term;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= z / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEps) break;
  }
  return sum * std::exp(-z + a * std::log(z) - std::lgamma(a));
}

// Q(a, z) by its continued fraction, evaluated by the modified Lentz method.
double upper_fraction(double a, double z) {
  // With z >= a + 1, b starts at 2 or more, so 1 / b is finite; the huge c stands for the infinite
  // first ratio of Lentz's method.
  double b = z + 1.0 - a, c = 1.0 / kTiny, d = 1.0 / b, h = d;
  for (int n = 1; n < kMaxTerms; ++n) {
    const double an = -n * (n - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  return std::exp(-z + a * std::log(z) - std::lgamma(a)) * h;
}

}  // namespace

double chi_square_upper(double x, double df) {
  if (std::isnan(x) || !(df > 0)) return std::numeric_limits<double>::quiet_NaN();
  if (x <= 0) return 1.0;
  // An infinite x would turn the exponent below into inf - inf, a NaN.
  if (std::isinf(x)) return 0.0;
  const double a = df / 2, z = x / 2;
  // For x = 3 and df = 4, a = 2 and z = 1.5 < 3, so the series is used.
  if (z < a + 1) return 1.0 - lower_series(a, z);
  return upper_fraction(a, z);
}

}  // namespace movra
