/*
 * Turns a finished prevalence forecast into a text table and reports how it went on the console
 * and in the log. write_forecast_file creates the file and then either closes it without a table,
 * when the outcome says there is nothing to tabulate, or hands it to write_forecast. That function
 * prints one block per covariate combination, counting combinations from 1 while the blocks are
 * stored from 0.
 */
#include "report/forecast_file.h"

#include "data/combinations.h"

namespace movra {

void write_forecast(File& f, const PrevalenceForecast& fc, const CovTables& cov) {
  const int nlstate = fc.nlstate;
  const int ns = fc.ns;
  f.pf("# Mean day of interviews %.lf/%.lf/%.lf (%.2f) between %.2f and %.2f \n", fc.day, fc.month,
       fc.year, fc.dateintmean, fc.prevdatebeg, fc.prevdateend);
  f.pf("#****** Routine prevforecast **\n");

  for (int k = 1; k <= static_cast<int>(fc.blocks.size()); ++k) {
    f.pf("\n#******");
    f.pf("%s", heading_pairs(cov, k,
                             " V%d=%d, hpijx=probability over h years, hp.jx is weighted by "
                             "observed prev ")
                   .c_str());
    f.pf("******\n");
    f.pf("# Covariate valuofcovar yearproj age");
    // Each arrival state j takes nlstate + 1 columns: with nlstate 2 and ns 3 the labels run p11
    // p21 p.1 p12 p22 p.2 p13 p23 p.3.
    for (int j = 1; j <= ns; ++j) {
      for (int i = 1; i <= nlstate; ++i) f.pf(" p%d%d", i, j);
      f.pf(" p.%d", j);
    }
    const std::string pairs = heading_pairs(cov, k, "%d %d ");
    for (const ForecastYear& fy : fc.blocks[k - 1]) {
      f.pf("\n");
      f.pf("\n# Forecasting at date %.lf/%.lf/%.lf ", fc.start.day, fc.start.month, fy.year);
      for (const ForecastRow& row : fy.rows) {
        f.pf("\n");
        f.pf("%s", pairs.c_str());
        f.pf("%.f %.f ", fy.year, row.age);
        for (const double v : row.values) f.pf(" %.3f", v);
      }
    }
  }
}

Status write_forecast_file(const std::string& fileres, const PrevalenceForecast& fc,
                           const CovTables& cov, Sink& out) {
  const std::string name = "f" + fileres;
  File f(name, "w");
  if (!f.is_open()) {
    out.alert_and_log("Problem with forecast resultfile: %s\n", name.c_str());
    return Status::ok();
  }
  out.progress_and_log("Computing forecasting: result on file '%s' \n", name.c_str());
  if (fc.outcome == PrevalenceForecast::Outcome::kAgesOrYears) {
    out.alert_and_log("Forecast skipped: ages %g..%g or years %g..%g cannot be tabulated\n",
                      fc.first_age, fc.last_age, fc.first_year, fc.last_year);
    return close_result(f, out);
  }
  // A refused smoothing is reported but does not end the function, so this message can be followed
  // by the steps message or by a full table.
  if (fc.smoothing_failed)
    out.alert_and_log(" Error in movingaverage mobilav=%d\n", fc.smoothing_width);
  if (fc.outcome == PrevalenceForecast::Outcome::kSteps) {
    out.alert("Problem %d lower than %d\n", fc.estepm, fc.stepm);
    return close_result(f, out);
  }
  write_forecast(f, fc, cov);
  return close_result(f, out);
}

}  // namespace movra
