// Projection of the observed prevalence forward in calendar time: the share
// of state j at age a0 + y in year start + y is
//   p.j = sum over live i of W[a0][i][k] * P_ij(a0, y),
// W the observed (optionally smoothed) prevalence of combination k at the
// starting age a0 and P_ij the model's probability of moving from i at age
// a0 to j within y years, for the same combination k.
//
// "f" file: "# Mean day of interviews ..." and "#****** Routine prevforecast
// **" lines, then per combination a heading, the column line and, per
// projection year y, a "# Forecasting at date" line followed by one row per
// starting age a0 = fage, fage-1, ... >= agemin_obs - 1:
//   covariate pairs, year, age reached, then for each state j the nlstate
//   probabilities P_ij and p.j, each " %.3f".
#ifndef MOVRA_FORECAST_PREVALENCE_FORECAST_H_
#define MOVRA_FORECAST_PREVALENCE_FORECAST_H_

#include <string>

#include "config/covariates.h"
#include "config/settings.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/textio.h"

namespace movra {

// Writes the forecast file "f" + fileres in the working directory from the
// observed prevalence `probs` (filled by the caller for the prevalence
// period) and the parameters `p` (1..npar). Reads from `s`: the start
// day/month/year and the final year of the projection, mobil_average,
// fage, stepm, estepm, prevdatebeg and prevdateend. `dateintmean` is the
// mean interview date (decimal year). Messages go to the console and `log`.
// Returns false when the file could not be created (message given, nothing
// written) or the step sizes are impossible (estepm < stepm).
bool prevforecast(const std::string& fileres, const Settings& s, double agemin_obs,
                  double dateintmean, const nr::Arr3& probs, const nr::Vector& p,
                  const ModelDims& dims, const CovTables& cov, Workspace& work, File& log);

}  // namespace movra

#endif  // MOVRA_FORECAST_PREVALENCE_FORECAST_H_
