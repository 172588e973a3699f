// The derived-indicator steps of the run that turn the estimated model into
// health expectancies and forecasts:
// - the prevalence forecast ("f" file), when the forecast option is 1;
// - the expectancy step: the "t", "e" and "v" files and, through the
//   variance computation, the total-mortality files with their gnuplot and
//   HTML lines, one block (two variance blocks with pop_based=1) per
//   covariate combination.
#ifndef MOVRA_DRIVER_EXPECTANCY_STEP_H_
#define MOVRA_DRIVER_EXPECTANCY_STEP_H_

#include "driver/run.h"
#include "indicators/expectancy_variance.h"
#include "numeric/status.h"

namespace movra {

// Refills run.probs for the prevalence period and writes the forecast file.
// A file that cannot be created is reported and the run goes on.
Status forecast_step(RunState& run);

// Creates the "t", "e" and "v" files, refills run.probs for the prevalence
// period, smooths it when mov_average is not 0, then for each combination
// computes the health expectancies, their variances (stable-prevalence
// weights, then, with pop_based=1, observed-prevalence weights) and the
// total expectancies; closes the three files. Ends the run through the exit
// prompt when "t" cannot be created and with status 0 when "e" or "v"
// cannot. `how` selects the evaluation of the variance sums.
Status expectancy_step(RunState& run, VarianceSum how = VarianceSum::kFactorised);

}  // namespace movra

#endif  // MOVRA_DRIVER_EXPECTANCY_STEP_H_
