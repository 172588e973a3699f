#include "indicators/prevalence_weights.h"

#include <limits>

namespace movra {

double prevalence_at(const nr::Arr3& t, int a, int i, int k) {
  constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
  if (t.empty() || a < t.lo1() || a > t.hi1() || i < t.lo2() || i > t.hi2() || k < t.lo3() ||
      k > t.hi3())
    return kMissing;
  const double v = t[a][i][k];
  // A mean of prevalences may exceed 1 by a rounding error, never more.
  return (v >= 0.0 && v <= 1.0 + 1e-12) ? v : kMissing;
}

}  // namespace movra
