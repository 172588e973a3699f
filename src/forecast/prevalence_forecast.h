// Projection of the observed prevalence forward in calendar time: the share
// of state j at age a0 + y in year start + y is
//   p.j = sum over live i of W[a0][i][k] * P_ij(a0, y),
// W the observed (optionally smoothed) prevalence of combination k at the
// starting age a0 and P_ij the model's probability of moving from i at age
// a0 to j within y years, for the same combination k. The "f" file that
// shows it is laid out in docs/formats.md.
#ifndef MOVRA_FORECAST_PREVALENCE_FORECAST_H_
#define MOVRA_FORECAST_PREVALENCE_FORECAST_H_

#include <vector>

#include "config/settings.h"
#include "model/fitted_model.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// One starting age of a projection year.
struct ForecastRow {
  double age = 0;              // the age reached, a0 + y
  std::vector<double> values;  // for each state j: P_1j .. P_nlstate,j, then p.j
};

// One projection year y of a combination.
struct ForecastYear {
  double year = 0;                // start year + y
  std::vector<ForecastRow> rows;  // a0 = fage, fage - 1, ... that have a step of horizon y
};

// The forecast of every combination, or why there is none.
struct PrevalenceForecast {
  enum class Outcome {
    kProjected,    // the blocks below
    kAgesOrYears,  // the ages or the years cannot be tabulated: nothing else
    kSteps,        // estepm < stepm (or stepm <= 0): nothing else
  };
  Outcome outcome = Outcome::kProjected;
  // The ranges of the projection: starting ages agemin_obs - 1 .. fage,
  // years start .. final.
  double first_age = 0, last_age = 0, first_year = 0, last_year = 0;
  int estepm = 0, stepm = 0;
  // The smoothing asked for (mobil_average) and whether it was refused
  // (a width other than 1, 3, 5, 7: the weights are then the raw ones).
  int smoothing_width = 0;
  bool smoothing_failed = false;
  // The mean interview date as day/month/year, and the prevalence period.
  double day = 1, month = 1, year = 0;
  double dateintmean = 0, prevdatebeg = 0, prevdateend = 0;
  Date start;  // the start of the projection
  int nlstate = 0, ns = 0;
  std::vector<std::vector<ForecastYear>> blocks;  // combination k at k - 1
};

// Projects the observed prevalence `probs` (the prevalence period's table,
// alloc_probs layout) with the estimates of `model`: starting ages
// a0 = fage, fage-1, ... >= agemin_obs - 1, years y = 0, ystep, ... <=
// final - start (ystep = 1 for stepm <= 12, else ceil(stepm / 12)); a row
// for each a0 whose h step of r = estepm / stepm model steps has a horizon
// of exactly y years. Weights: the moving average of `probs` over
// agemin_obs..fage when s.mobil_average is a valid width, otherwise `probs`.
// Reads from `s`: the projection dates, mobil_average, fage, stepm, estepm,
// prevdatebeg and prevdateend. `dateintmean` is the mean interview date
// (decimal year).
PrevalenceForecast prevforecast(const Settings& s, const nr::Arr3& probs, double agemin_obs,
                                double dateintmean, const FittedModel& model, Workspace& work);

}  // namespace movra

#endif  // MOVRA_FORECAST_PREVALENCE_FORECAST_H_
