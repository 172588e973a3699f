// The derived-indicator steps of the run that turn the estimated model into
// health expectancies and forecasts:
// - the prevalence forecast ("f" file), when the forecast option is 1;
// - the expectancy step: the "t", "e" and "v" files and the total-mortality
//   files with their gnuplot and HTML lines, one block (two variance blocks
//   with pop_based=1) per covariate combination.
// Both read the observed prevalence of the prevalence period (`period`,
// from prevalence() of indicators/observed_prevalence.h) and print its
// dropped waves first, as each of them once computed it.
#ifndef MOVRA_DRIVER_EXPECTANCY_STEP_H_
#define MOVRA_DRIVER_EXPECTANCY_STEP_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"
#include "indicators/observed_prevalence.h"
#include "model/fitted_model.h"
#include "report/run_records.h"

namespace movra {

// Computes the prevalence forecast and writes the forecast file "f" +
// names.fileres, then its tidy table csv/forecast.csv (states named by
// `state_names`, by number when it is empty). A file that cannot be created is reported and the run
// goes on; one that cannot be written ends the run with the failure status. Does nothing without
// estimates. When `kept` is not null, the forecast is kept there for the summary page. The
// tidy table's simulation bounds come from `sim`, its bootstrap bounds from `boot` (none when
// null).
Status forecast_step(const Settings& s, const FileNames& names, const FittedModel& model,
                     const ObservedPrevalence& period, double dateintmean, Sink& out,
                     const std::vector<std::string>& state_names = {},
                     PrevalenceForecast* kept = nullptr, const SimulationIntervals* sim = nullptr,
                     const BootstrapIntervals* boot = nullptr);

// Creates the "t", "e" and "v" files, smooths the observed prevalence when
// mov_average is not 0, then for each combination computes and writes the
// health expectancies, their variances (stable-prevalence weights, then,
// with pop_based=1, observed-prevalence weights) with their total-mortality
// files and the lines these append to `ficgp` and `fichtm`, and the total
// expectancies; closes the three files. Ends the run through the exit
// prompt when "t" cannot be created and with the failure status when "e" or
// "v" cannot; a file that cannot be written is removed and ends the run with
// the failure status once every file of the step is done. `how` selects the
// evaluation of the variance sums. Beside them, the tidy tables
// csv/expectancies.csv and csv/mortality.csv (report/tidy_tables.h), their
// states named by `state_names` (by number when empty). When `kept` is not
// null, the tables of each combination are kept there for the summary page.
// The tidy tables' simulation bounds come from `sim`, their bootstrap bounds from `boot` (none
// when null).
// Does nothing
// without estimates.
Status expectancy_step(const Settings& s, const FileNames& names, const FittedModel& model,
                       const ObservedPrevalence& period, File& ficgp, File& fichtm, Sink& out,
                       VarianceSum how = VarianceSum::kFactorised,
                       const std::vector<std::string>& state_names = {},
                       ExpectancyTables* kept = nullptr, const SimulationIntervals* sim = nullptr,
                       const BootstrapIntervals* boot = nullptr);

}  // namespace movra

#endif  // MOVRA_DRIVER_EXPECTANCY_STEP_H_
