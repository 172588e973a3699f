// Writer of the prevalence forecast: the "f" file ("f" + fileres, in the
// working directory) and its console and log lines. Layout in
// docs/formats.md.
#ifndef MOVRA_REPORT_FORECAST_FILE_H_
#define MOVRA_REPORT_FORECAST_FILE_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "forecast/prevalence_forecast.h"

namespace movra {

// Writes the projected blocks of `fc` into `f`: the mean-interview-date and
// routine lines, then per combination its heading, the column line and,
// per projection year, the "# Forecasting at date" line and one row per
// starting age (covariate pairs, year, age reached, " %.3f" values).
void write_forecast(File& f, const PrevalenceForecast& fc, const CovTables& cov);

// Creates "f" + fileres and says so ("Computing forecasting: result on file
// '%s' \n"), then: the message of a forecast that has no rows ("Forecast
// skipped: ..." for ages or years that cannot be tabulated, "Problem %d
// lower than %d\n" for the steps), " Error in movingaverage mobilav=%d\n"
// when the smoothing was refused, the blocks. Returns the status of its
// close (close_result). A file that cannot be created gets "Problem with
// forecast resultfile: %s\n" and the run goes on (status ok). Messages on
// the console and in the log, "Problem %d lower..." on the console only.
Status write_forecast_file(const std::string& fileres, const PrevalenceForecast& fc,
                           const CovTables& cov, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_FORECAST_FILE_H_
