/*
 * Projects state shares by weighting model transition probabilities with the prevalence at each
 * starting age. Input checks can end the call early with an outcome code, and the ranges and
 * settings are stored before them so that a refused result still carries these. One weight table
 * is then chosen for the whole run. For each combination and projection year, the step matching
 * that year is found, hpxij fills the transition table for each starting age, and the
 * probabilities are stored with their weighted sum.
 */
#include "forecast/prevalence_forecast.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "data/combinations.h"
#include "forecast/moving_average.h"
#include "indicators/age_range.h"
#include "indicators/observed_prevalence.h"
#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"

namespace movra {

PrevalenceForecast prevforecast(const Settings& s, const nr::Arr3& probs, double agemin_obs,
                                double dateintmean, const FittedModel& model, Workspace& work) {
  const ModelDims& dims = model.dims;
  const CovTables& cov = model.cov;
  const nr::Vector& p = model.params.p;
  PrevalenceForecast out;
  out.first_age = agemin_obs - 1;
  out.last_age = s.fage;
  out.first_year = s.start_proj.year;
  out.last_year = s.final_proj.year;
  out.estepm = s.estepm;
  out.stepm = s.stepm;
  out.smoothing_width = s.mobil_average;
  out.dateintmean = dateintmean;
  out.prevdatebeg = s.prevdatebeg;
  out.prevdateend = s.prevdateend;
  out.start = s.start_proj;

  const double span = s.final_proj.year - s.start_proj.year;
  // The negated comparison also refuses a NaN span, which a plain > test would let through. A
  // negative span within the limit passes and simply gives no projection years.
  if (!age_range_usable(agemin_obs - 1, s.fage) || !(std::fabs(span) <= kAgeBoundLimit)) {
    out.outcome = PrevalenceForecast::Outcome::kAgesOrYears;
    return out;
  }

  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int ncomb = ncombinations(cov);
  out.nlstate = nlstate;
  out.ns = ns;

  // Weights: the smoothed prevalence when a valid width was asked for,
  // otherwise the observed one.
  nr::Arr3 smoothed;
  // The pointer moves to the smoothed table only on success, so a refused width falls back to the
  // raw prevalence.
  const nr::Arr3* weights = &probs;
  if (s.mobil_average != 0) {
    smoothed = alloc_probs(nlstate, ncomb);
    if (movingaverage(probs, agemin_obs, s.fage, smoothed, s.mobil_average, nlstate, ncomb) == -1)
      out.smoothing_failed = true;
    else
      weights = &smoothed;
  }

  // Must come before the divisions below: past this point stepm > 0 and r >= 1.
  if (s.estepm < s.stepm || s.stepm <= 0) {
    out.outcome = PrevalenceForecast::Outcome::kSteps;
    return out;
  }
  // Rounds up to whole years: 13 months gives 24 / 12.0 = 2, and 24 months gives 35 / 12.0,
  // truncated to 2.
  const int yearstep = s.stepm <= 12 ? 1 : static_cast<int>((s.stepm + 12 - 1) / 12.0);
  const int r = s.estepm / s.stepm;  // model steps per h step

  // Mean interview date as day/month/year; trunc keeps a missing mean
  // missing instead of converting it to an integer.
  const double year = std::trunc(dateintmean);
  // For 1990.3125 this gives 3.75 months, hence month 3 and day trunc(30.5 * 0.75) = 22.
  const double months = 12.0 * (dateintmean - year);
  double month = std::trunc(months);
  double day = std::trunc(30.5 * (months - month));
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  out.day = day;
  out.month = month;
  out.year = year;

  out.blocks.resize(static_cast<std::size_t>(std::max(0, ncomb)));
  for (int k = 1; k <= ncomb; ++k) {
    std::vector<ForecastYear>& block = out.blocks[k - 1];
    for (int y = 0; y <= span; y += yearstep) {
      // The one step printed per starting age is the h whose horizon
      // h*r*stepm/12 years is y; tested in integers, so that no row is lost
      // to rounding.
      const long long ymonths = 12LL * y, unit = static_cast<long long>(r) * s.stepm;
      // With r * stepm = 24 months, year 1 leaves a remainder of 12 and has no step, while year 2
      // gives h = 1. A year without a step is still stored, with no rows.
      const bool has_step = ymonths % unit == 0 && ymonths / unit <= 1000000;
      const int h = has_step ? static_cast<int>(ymonths / unit) : 0;
      nr::Arr3 P;
      if (has_step) P = nr::ma3x(1, ns, 1, ns, 0, h);
      ForecastYear fy;
      fy.year = s.start_proj.year + y;
      for (double a0 = s.fage; a0 >= agemin_obs - 1; a0 -= 1.0) {
        const int nh = hstep_count(a0, s.stepm, r);
        if (!has_step || h > nh) continue;
        hpxij(P, h, a0, r, &p[1], dims, cov, k, work);
        ForecastRow row;
        row.age = a0 + y;
        row.values.reserve(static_cast<std::size_t>(ns) * (nlstate + 1));
        const int a = static_cast<int>(a0);
        for (int j = 1; j <= ns; ++j) {
          double sum = 0.0;
          for (int i = 1; i <= nlstate; ++i) {
            // A NaN weight for any live state makes the whole sum NaN; the probabilities stored
            // beside it are unaffected.
            sum += P[i][j][h] * prevalence_at(*weights, a, i, k);
            row.values.push_back(P[i][j][h]);
          }
          row.values.push_back(sum);
        }
        fy.rows.push_back(std::move(row));
      }
      block.push_back(std::move(fy));
    }
  }
  return out;
}

}  // namespace movra
