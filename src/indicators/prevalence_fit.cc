/*
 * Walks the model's table by combination, age and live state, looks up the observed prevalence and
 * interview count of the same cell, and keeps the cell with the largest absolute z.
 */
#include "indicators/prevalence_fit.h"

#include <cmath>

namespace movra {

PrevalenceDifference largest_prevalence_difference(const ObservedPrevalence& period,
                                                   const StablePrevalenceVarianceTable& vpl) {
  PrevalenceDifference best;
  const nr::Matrix& n = period.interviews;
  if (n.empty() || period.probs.empty()) return best;
  for (size_t b = 0; b < vpl.blocks.size(); ++b) {
    const int k = static_cast<int>(b) + 1;
    if (k > n.chi()) break;
    for (const StablePrevalenceVarianceRow& r : vpl.blocks[b]) {
      // Only whole ages match an age class; the finite test also keeps the cast below defined.
      if (!std::isfinite(r.age) || r.age != std::floor(r.age)) continue;
      const int x = static_cast<int>(r.age);
      if (x < n.rlo() || x > n.rhi()) continue;
      for (int j = 1; j <= vpl.nlstate && !r.pl.empty() && j <= r.pl.hi(); ++j) {
        const double p = probs_at(period.probs, x, j, k), m = r.pl[j];
        if (!std::isfinite(p) || !std::isfinite(m)) continue;
        const double nx = n[x][k];
        if (nx < kMinPrevalenceN || !(p > 0 && p < 1)) {
          ++best.skipped;
          continue;
        }
        ++best.compared;
        // With p = 0.3, m = 0.2 and nx = 84, the standard error is sqrt(0.21 / 84) = 0.05 and z =
        // 2.
        const double z = (p - m) / std::sqrt(p * (1 - p) / nx);
        // best.z starts as NaN, so found must be tested first or no cell would ever be accepted.
        if (best.found && !(std::fabs(z) > std::fabs(best.z))) continue;
        best.found = true;
        best.state = j;
        best.age = x;
        best.combination = k;
        best.observed = p;
        best.model = m;
        best.interviews = static_cast<int>(nx);
        best.z = z;
      }
    }
  }
  return best;
}

}  // namespace movra
