/*
 * Copies the raw table into the output, then overwrites ever fewer ages with ever wider centred
 * means. Each pass reads the unsmoothed input rather than the previous pass's results, so
 * smoothing is not compounded. Cells outside either table are skipped by the in_table test before
 * they can be indexed.
 */
#include "forecast/moving_average.h"

namespace movra {
namespace {

bool in_table(const nr::Arr3& t, int a, int i, int k) {
  return a >= t.lo1() && a <= t.hi1() && i >= t.lo2() && i <= t.hi2() && k >= t.lo3() &&
         k <= t.hi3();
}

}  // namespace

int movingaverage(const nr::Arr3& probs, double bage, double fage, nr::Arr3& mobaverage,
                  int mov_average, int nlstate, int ncomb) {
  if (mov_average != 1 && mov_average != 3 && mov_average != 5 && mov_average != 7) return -1;
  const int width = mov_average == 1 ? 5 : mov_average;
  for (double age = bage; age <= fage; age += 1.0) {
    const int a = static_cast<int>(age);
    for (int i = 1; i <= nlstate; ++i)
      for (int c = 1; c <= ncomb; ++c)
        if (in_table(probs, a, i, c) && in_table(mobaverage, a, i, c))
          mobaverage[a][i][c] = probs[a][i][c];
  }
  for (int w = 3; w <= width; w += 2) {
    const int h = (w - 1) / 2;
    // With ages 50 to 60 and width 5, the first pass writes 51..59 and the second 52..58, so 51
    // and 59 keep their three-year means.
    for (double age = bage + h; age <= fage - h; age += 1.0) {
      const int a = static_cast<int>(age);
      for (int i = 1; i <= nlstate; ++i)
        for (int c = 1; c <= ncomb; ++c) {
          // Testing both ends of the window also covers probs[a], which lies between them.
          if (!in_table(mobaverage, a, i, c) || !in_table(probs, a - h, i, c) ||
              !in_table(probs, a + h, i, c))
            continue;
          // Terms in the order a, a-1, a+1, a-2, a+2, ...
          double sum = probs[a][i][c];
          for (int d = 1; d <= h; ++d) {
            sum += probs[a - d][i][c];
            sum += probs[a + d][i][c];
          }
          mobaverage[a][i][c] = sum / w;
        }
    }
  }
  return 0;
}

}  // namespace movra
