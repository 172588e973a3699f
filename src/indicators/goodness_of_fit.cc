/*
 * Sets the observed moves between usable waves against the numbers the fitted model gives for
 * them. goodness_of_fit first walks the individuals interval by interval: the interval finds its
 * band in a map, its origin row is carried through the one-step matrices, and the interpolated
 * result is added to the expected numbers beside the one observed move. A second pass, which needs
 * those sums complete, turns the cells into statistics, degrees of freedom and the largest
 * contributions. One Workspace serves the whole run, so set_modelcov must refill its terms before
 * each call of pmij.
 */
#include "indicators/goodness_of_fit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace movra {
namespace {

// The model terms of individual i at `age`, as the likelihood sets them:
// 1, age, the term values of covar, age interactions times age.
void set_modelcov(nr::Vector& mc, const Survey& survey, const ModelTerms& terms, int i,
                  double age) {
  mc[1] = 1.0;
  mc[2] = age;
  for (int k = 1; k <= terms.cptcovn; ++k) mc[2 + k] = survey.covar[terms.Tvar[k]][i];
  // Must follow the loop above: it overwrites the plain covariate value already put in the slot of
  // an age interaction with value times age.
  for (int k = 1; k <= terms.cptcovage; ++k)
    mc[2 + terms.Tage[k]] = survey.covar[terms.Tvar[terms.Tage[k]]][i] * age;
}

GofBand empty_band(int age_lo, int level, int nlstate, int ns) {
  GofBand b;
  b.age_lo = age_lo;
  b.level = level;
  // Row-major by origin: with nlstate = 2 and ns = 3 there are 6 cells, and the move 2 to 1 sits
  // at index 3.
  b.cells.resize(static_cast<std::size_t>(nlstate * ns));
  for (int i = 1; i <= nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      GofCell& c = b.cells[static_cast<std::size_t>((i - 1) * ns + (j - 1))];
      c.age_lo = age_lo;
      c.level = level;
      c.from = i;
      c.to = j;
    }
  return b;
}

}  // namespace

GoodnessOfFit goodness_of_fit(const Survey& survey, const CovTables& cov, const ModelDims& dims,
                              const nr::Vector& p, int by_column) {
  const int ns = dims.nstates();
  const int nlstate = dims.nlstate;
  GoodnessOfFit g;
  g.nlstate = nlstate;
  g.nstates = ns;
  g.by_column = by_column;
  Workspace work = make_workspace(dims);
  const double* p1 = &p[1];
  std::vector<double> prev(static_cast<std::size_t>(ns) + 1), cur(prev), next(prev);
  std::map<std::pair<int, int>, GofBand> bands;  // (level, age_lo)
  for (int i = 1; i <= survey.imx; ++i) {
    for (int mi = 1; mi < survey.wav[i]; ++mi) {
      const int a = survey.mw[mi][i];
      const int s1 = survey.s[a][i];
      const int s2 = survey.s[survey.mw[mi + 1][i]][i];
      if (s1 < 1 || s1 > nlstate || s2 < 1 || s2 > ns) continue;
      const double age0 = survey.agev[a][i];
      // floor, not truncation, keeps the bands equally wide below zero too; age 67.4 gives 6.74,
      // then 6, then band 60.
      const int age_lo =
          kAgeBandYears * static_cast<int>(std::floor(age0 / static_cast<double>(kAgeBandYears)));
      const int level = by_column > 0 ? static_cast<int>(survey.covar[by_column][i]) : 0;
      GofBand& band =
          bands.try_emplace({level, age_lo}, empty_band(age_lo, level, nlstate, ns)).first->second;
      ++band.intervals;
      // Row s1 after D and D - 1 steps, summed over the middle index in
      // increasing order as the likelihood sums.
      const int D = survey.dh[mi][i];
      // Both rows start as the identity row, so with D = 0 the loop below does nothing and the
      // whole expectation stays on s1.
      for (int j = 1; j <= ns; ++j)
        cur[static_cast<std::size_t>(j)] = prev[static_cast<std::size_t>(j)] = j == s1 ? 1.0 : 0.0;
      for (int d = 0; d < D; ++d) {
        set_modelcov(work.modelcov, survey, cov.terms, i, age0 + (d * dims.stepm) / 12.0);
        const nr::Matrix& pm = pmij(work.pmmij, work.modelcov, dims, p1);
        for (int k = 1; k <= ns; ++k) {
          double acc = 0.0;
          for (int j = 1; j <= ns; ++j) acc += cur[static_cast<std::size_t>(j)] * pm[j][k];
          next[static_cast<std::size_t>(k)] = acc;
        }
        // Rotates the three buffers without copying: prev takes the row before this step, cur the
        // new one, and next an old row that the following step overwrites in full.
        prev.swap(cur);
        cur.swap(next);
      }
      // With stepm = 12 and bh = 3, beta is 0.25; P_j = 0.8 and Q_j = 0.9 then give 1.25 * 0.8 -
      // 0.25 * 0.9 = 0.775.
      const double beta = static_cast<double>(survey.bh[mi][i]) / dims.stepm;
      GofCell* row = &band.cells[static_cast<std::size_t>((s1 - 1) * ns)];
      for (int j = 1; j <= ns; ++j)
        row[j - 1].expected += (1 + beta) * cur[static_cast<std::size_t>(j)] -
                               beta * prev[static_cast<std::size_t>(j)];
      ++row[s2 - 1].observed;
    }
  }

  // Statistics: per band, its groups (origins with intervals) and cells.
  int groups = 0;
  std::vector<GofCell> used;
  for (auto& [key, band] : bands) {
    for (int i = 1; i <= nlstate; ++i) {
      bool group_used = false;
      for (int j = 1; j <= ns; ++j) {
        GofCell& c = band.cells[static_cast<std::size_t>((i - 1) * ns + (j - 1))];
        if (c.expected >= kMinExpected) {
          c.used = true;
          const double dev = static_cast<double>(c.observed) - c.expected;
          c.contribution = dev * dev / c.expected;
          band.statistic += c.contribution;
          ++band.cells_used;
          group_used = true;
          // The copy is taken after the contribution is set, since the sort below ranks these
          // copies.
          used.push_back(c);
        } else if (c.observed > 0 || c.expected > 0) {
          // A cell with nothing observed and no positive expectation counts neither as used nor as
          // skipped.
          ++g.cells_skipped;
          g.observed_skipped += c.observed;
        }
      }
      if (group_used) ++groups;
    }
    g.statistic += band.statistic;
    g.cells_used += band.cells_used;
    g.bands.push_back(std::move(band));
  }
  // A band with 2 origins and 3 destinations, all cells used, adds 6 - 2 = 4; an origin with a
  // single used cell adds 0.
  g.df = g.cells_used - groups;
  // The largest contributions, ties in table order.
  std::stable_sort(used.begin(), used.end(), [](const GofCell& x, const GofCell& y) {
    return x.contribution > y.contribution;
  });
  if (used.size() > static_cast<std::size_t>(kLargestCells))
    used.resize(static_cast<std::size_t>(kLargestCells));
  g.largest = std::move(used);
  return g;
}

}  // namespace movra
