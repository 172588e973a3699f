/*
 * Computes the derived tables of one parameter vector and lays them out as a flat list, so that a
 * caller can follow one figure across many vectors. derived_tables runs the add_ functions in
 * turn, each appending to tables of its own; the stable prevalence goes first because its rows
 * serve again as weights for the totals and the mortality. The order of the appends, and of the
 * tables in each_table, is what gives a figure its index, so a change to either moves the figures.
 * The functions share one Workspace as scratch, so concurrent callers need one each.
 */
#include "forecast/derived_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "data/combinations.h"
#include "forecast/moving_average.h"
#include "forecast/prevalence_forecast.h"
#include "indicators/age_range.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"
#include "model/fitted_model.h"

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The moving average of `probs` over bage..fage as the expectancy step makes
// it: missing everywhere when the width is refused.
nr::Arr3 smoothed(const nr::Arr3& probs, double bage, double fage, const Settings& s, int ncomb) {
  nr::Arr3 t = alloc_probs(s.nlstate, ncomb);
  movingaverage(probs, bage, fage, t, s.mov_average, s.nlstate, ncomb);
  return t;
}

// Appends nlstate values per row, block after block, and returns the table itself so that
// stable_weights_at can look its rows up.
StablePrevalenceTable add_stable(const DerivedInputs& in, const double* p1, Workspace& work,
                                 DerivedTables& t) {
  const Settings& s = in.settings;
  StablePrevalenceTable pl = stable_prevalence(in.dims, in.cov, p1, s.agemin, s.agemax, work);
  for (const auto& block : pl.blocks)
    for (const StablePrevalenceRow& row : block)
      for (int i = 1; i <= pl.nlstate; ++i) t.stable.push_back(row.pl[i]);
  return pl;
}

// The stable-prevalence weights w_i = PL[i][i] at x for combination k: the
// row of `pl` at that very age when it has one (prevalim with the same
// tolerance gives the same bits), else prevalim. Most of a draw's time is
// in prevalim, which the table, the totals and the mortality would
// otherwise each call at every age.
void stable_weights_at(const StablePrevalenceTable& pl, const DerivedInputs& in, const double* p1,
                       double x, int k, nr::Matrix& PL, Workspace& work, nr::Vector& w) {
  const std::size_t b = static_cast<std::size_t>(k - 1);
  if (b < pl.blocks.size() && !pl.blocks[b].empty()) {
    const std::vector<StablePrevalenceRow>& rows = pl.blocks[b];
    // The offset is a row index only if rows are one year apart, which the age test below
    // confirms. With rows from age 50, x = 53 reads row 3, while x = 53.5 gives 3.5 and goes to
    // the computation.
    const double n = x - rows.front().age;
    if (n >= 0 && n < static_cast<double>(rows.size()) && n == std::floor(n)) {
      const StablePrevalenceRow& row = rows[static_cast<std::size_t>(n)];
      if (row.age == x) {
        for (int i = 1; i <= in.dims.nlstate; ++i) w[i] = row.pl[i];
        return;
      }
    }
  }
  stable_weights(PL, in.dims, in.cov, p1, x, kPrevalimTol, k, work, w);
}

// The probabilities varprob reports at the estimates: pmij at each age.
void add_onestep(const DerivedInputs& in, const double* p1, Workspace& work, DerivedTables& t) {
  const Settings& s = in.settings;
  // An unusable or reversed age range leaves the table empty, not filled with NaN.
  if (!age_range_usable(s.bage, s.fage) || s.bage > s.fage) return;
  const int ncomb = ncombinations(in.cov);
  for (int k = 1; k <= ncomb; ++k)
    for (double age = s.bage; age <= s.fage; age++) {
      // The covariates, age among them, must be set before pmij, which reads them from
      // work.modelcov.
      modelcov_combination(work.modelcov, in.cov, k, age);
      pmij(work.pmmij, work.modelcov, in.dims, p1);
      for (int i = 1; i <= in.dims.nlstate; ++i)
        for (int j = 1; j <= in.dims.nstates(); ++j) t.onestep.push_back(work.pmmij[i][j]);
    }
}

// The expectancies, their totals and the total mortality, with the weights
// and the smoothing of the expectancy step.
void add_expectancies(const DerivedInputs& in, const Parameters& params,
                      const StablePrevalenceTable& pl, Workspace& work, DerivedTables& t) {
  const Settings& s = in.settings;
  const ModelDims& dims = in.dims;
  if (!age_range_usable(s.bage, s.fage)) return;
  const double* p1 = &params.p[1];
  const int nl = dims.nlstate, ns = dims.nstates();
  const int ncomb = ncombinations(in.cov);
  const int b0 = static_cast<int>(s.bage), b1 = static_cast<int>(s.fage);
  // Keeps the upper bound of the age index at or above the lower one when fage lies below bage;
  // the age loops then do nothing.
  const int bhi = b1 >= b0 ? b1 : b0;
  const bool valid = expectancy_steps_valid(s.estepm, dims.stepm);
  const nr::Arr3& probs = in.period.probs;
  nr::Arr3 tsmooth, vsmooth;
  if (s.mov_average != 0) {
    // Two averages, because the totals run over the ages as given and the mortality over the
    // truncated ones; each table is weighted by the average made over its own range.
    tsmooth = smoothed(probs, s.bage, s.fage, s, ncomb);
    vsmooth = smoothed(probs, b0, b1, s, ncomb);
  }
  const nr::Arr3& tweights = s.mov_average != 0 ? tsmooth : probs;
  const nr::Arr3& mweights = s.mov_average != 0 ? vsmooth : probs;

  // r counts model steps per expectancy step and tau is that step in years: estepm = 24 with stepm
  // = 12 gives r = 2 and tau = 2.0. Invalid steps take r = 1, which avoids a division that may not
  // be defined.
  const int r = valid ? s.estepm / dims.stepm : 1;
  const double tau = r * dims.stepm / 12.0;
  // H is allocated once, for the step count at the first age; the min in the age loop keeps later
  // ages inside it. Its last index runs from 0 to hmax because nh intervals need nh + 1 points.
  const int hmax = valid ? std::max(1, hstep_count(b0, dims.stepm, r)) : 1;
  nr::Arr3 H = nr::ma3x(1, ns, 1, ns, 0, hmax);
  nr::Matrix PL = alloc_pl(nl);
  nr::Vector w = nr::vector(1, nl);
  HealthExpectancies he;
  he.nlstate = nl;
  he.b0 = b0;
  he.b1 = b1;
  he.computed = valid;
  he.e = nr::ma3x(1, nl, 1, nl, b0, bhi);
  for (int k = 1; k <= ncomb; ++k) {
    he.k = k;
    // Clears the previous combination. With invalid steps the NaN stays, so the totals below come
    // out missing but keep their number of figures.
    he.e.fill(kNaN);
    if (valid)
      for (int a = b0; a <= b1; ++a) {
        const double x = a;
        // As expectancies_at: the trapezoidal rule over the h-step table.
        const int nh = std::min(hstep_count(x, dims.stepm, r), hmax);
        hpxij(H, nh, x, r, p1, dims, in.cov, k, work);
        for (int i = 1; i <= nl; ++i) {
          double total = 0.0;
          for (int j = 1; j <= nl; ++j) {
            double e = 0.0;
            // With tau = 2 and probabilities 1, 0.8, 0.6 the two intervals add 1.8 and 1.4, so e =
            // 3.2.
            for (int h = 0; h < nh; ++h) e += (H[i][j][h] + H[i][j][h + 1]) * 0.5 * tau;
            he.e[i][j][a] = e;
            total += e;
            t.expectancy.push_back(e);
          }
          // The sum over the destinations follows the nlstate expectancies of its origin state, so
          // each origin takes nlstate + 1 figures.
          t.expectancy.push_back(total);
        }
      }
    if (valid)
      for (int variant = 0; variant <= (s.popbased == 1 ? 1 : 0); ++variant)
        for (double x = b0; x <= b1; x += 1.0) {
          // As variance_at: the weights at x, the death probabilities of
          // one expectancy step.
          hpxij(H, 1, x, r, p1, dims, in.cov, k, work);
          // Variant 0 weights by the stable prevalence; variant 1, run only when popbased is 1,
          // weights by the observed prevalence, smoothed if asked. Its figures follow those of
          // variant 0 for the same combination.
          if (variant == 1) {
            for (int i = 1; i <= nl; ++i) w[i] = prevalence_at(mweights, static_cast<int>(x), i, k);
          } else {
            stable_weights_at(pl, in, p1, x, k, PL, work, w);
          }
          // States above nlstate are the death states; each gets the weighted mean over the living
          // origins of the probability at step 1.
          for (int j = nl + 1; j <= ns; ++j) {
            double d = 0.0;
            for (int i = 1; i <= nl; ++i) d += w[i] * H[i][j][1];
            t.mortality.push_back(d);
          }
        }
    // As total_expectancies: e.j = sum_i w_i e_ij((int)x), e.. = sum_j e.j.
    for (double x = s.bage; x <= s.fage; x += 1.0) {
      // The weights are taken at x but the expectancies at the truncated age: bage = 50.5 reads
      // he.e at 50.
      const int a = static_cast<int>(x);
      if (s.popbased == 1) {
        for (int i = 1; i <= nl; ++i) w[i] = prevalence_at(tweights, a, i, k);
      } else {
        stable_weights_at(pl, in, p1, x, k, PL, work, w);
      }
      // The overall total comes before its parts, so its slot is held now and filled once the sum
      // over j is known.
      const std::size_t at = t.total.size();
      t.total.push_back(0.0);
      double etot = 0.0;
      for (int j = 1; j <= nl; ++j) {
        double ej = 0.0;
        for (int i = 1; i <= nl; ++i) ej += w[i] * he.e[i][j][a];
        etot += ej;
        t.total.push_back(ej);
      }
      t.total[at] = etot;
    }
  }
}

void add_forecast(const DerivedInputs& in, const Parameters& params, Workspace& work,
                  DerivedTables& t) {
  if (in.settings.prevforecast != 1) return;
  const FittedModel model{in.dims, in.cov, params};
  const PrevalenceForecast fc =
      prevforecast(in.settings, in.period.probs, in.period.age_lo, in.dateintmean, model, work);
  // Without a projection the table stays empty. A vector whose forecast ends otherwise than the
  // one at the estimates can thus give another number of figures, which the bootstrap counts as a
  // failure.
  if (fc.outcome != PrevalenceForecast::Outcome::kProjected) return;
  for (const auto& block : fc.blocks)
    for (const ForecastYear& fy : block)
      for (const ForecastRow& row : fy.rows)
        t.forecast.insert(t.forecast.end(), row.values.begin(), row.values.end());
}

// The tables of `t` in the order of flatten.
template <typename T, typename F>
void each_table(T& t, F&& f) {
  f(t.stable);
  f(t.onestep);
  f(t.expectancy);
  f(t.total);
  f(t.mortality);
  f(t.forecast);
}

}  // namespace

std::size_t figure_count(const DerivedTables& t) {
  std::size_t n = 0;
  each_table(t, [&n](const std::vector<double>& v) { n += v.size(); });
  return n;
}

// Appends without clearing `out`, so a caller that reuses a buffer has to empty it first.
void flatten(const DerivedTables& t, std::vector<double>& out) {
  each_table(t,
             [&out](const std::vector<double>& v) { out.insert(out.end(), v.begin(), v.end()); });
}

// `t` must already have the wanted shape, for its sizes decide how many values each table takes:
// tables of 2 and 3 figures take flat[0..1] and flat[2..4]. A list that is too short leaves NaN in
// the rest, and surplus values are ignored.
void unflatten(const std::vector<double>& flat, DerivedTables& t) {
  std::size_t at = 0;
  each_table(t, [&](std::vector<double>& v) {
    for (double& x : v) x = at < flat.size() ? flat[at++] : kNaN;
  });
}

DerivedTables derived_tables(const DerivedInputs& in, const Parameters& params, Workspace& work) {
  DerivedTables t;
  const StablePrevalenceTable pl = add_stable(in, &params.p[1], work, t);
  add_onestep(in, &params.p[1], work, t);
  add_expectancies(in, params, pl, work, t);
  add_forecast(in, params, work, t);
  return t;
}

}  // namespace movra
