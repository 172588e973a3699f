/*
 * Turns the fitted model and the observed prevalence into two sets of results: a prevalence
 * forecast with its table, and health expectancies with their variances, mortality files and
 * totals. Both public steps return at once when the model holds no estimates, and otherwise do
 * their model computations in a workspace sized from the model's dimensions. The expectancy step
 * opens its three text files first, then handles one covariate combination at a time, passing the
 * expectancies and the covariances on to the totals. Failures while writing are gathered into one
 * status instead of stopping the loop. Results the caller wants to keep are moved out only after
 * the last writer has read them.
 */
#include "driver/expectancy_step.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "data/combinations.h"
#include "forecast/moving_average.h"
#include "forecast/prevalence_forecast.h"
#include "indicators/age_range.h"
#include "indicators/expectancies.h"
#include "model/transition.h"
#include "report/expectancy_files.h"
#include "report/forecast_file.h"
#include "report/prevalence_files.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

// Moving average of `probs` over bage..fage; the message when the width is
// not valid (the table then keeps the missing value everywhere).
nr::Arr3 smoothed_probs(const nr::Arr3& probs, double bage, double fage, const Settings& s,
                        int ncomb, Sink& out) {
  nr::Arr3 t = alloc_probs(s.nlstate, ncomb);
  if (movingaverage(probs, bage, fage, t, s.mov_average, s.nlstate, ncomb) != 0)
    out.alert_and_log(" Error in movingaverage mobilav=%d\n", s.mov_average);
  // The table is returned even after a failed average, so callers get no status to test; the
  // message is the only sign.
  return t;
}

// The first failure wins; later steps still run so that their files are
// complete.
void keep_first(Status& st, const Status& next) {
  // `next` is already evaluated when this runs, so a close or write passed as the argument takes
  // place even if `st` holds a failure. With a failed first close and a failed third one, both are
  // attempted and the first one's status is returned.
  if (st.is_ok()) st = next;
}

// Says that an expectancy table was not computed.
void report_steps(const Settings& s, Sink& out) {
  // This only prints: the step's status stays as it is, and the caller goes on to write the block
  // of that combination.
  out.alert("Problem %d lower than %d\n", s.estepm, s.stepm);
}

}  // namespace

Status forecast_step(const Settings& s, const FileNames& names, const FittedModel& model,
                     const ObservedPrevalence& period, double dateintmean, Sink& out,
                     const std::vector<std::string>& state_names, PrevalenceForecast* kept,
                     const SimulationIntervals* sim, const BootstrapIntervals* boot) {
  // Leaving before anything is created means that a run without estimates gets no forecast file,
  // and still counts as a success.
  if (!has_estimates(model)) return Status::ok();
  Workspace work = make_workspace(model.dims);
  report_dropped_waves(period, out);
  PrevalenceForecast fc = prevforecast(s, period.probs, period.age_lo, dateintmean, model, work);
  Status st = write_forecast_file(names.fileres, fc, model.cov, out);
  // The table is tried only after the text file succeeded, so `st` never loses an earlier failure.
  if (st.is_ok()) st = write_forecast_csv(fc, model.cov, state_names, out, sim, boot);
  // The move comes last because both writers read `fc`. It does not depend on `st`, so the caller
  // gets the forecast even when a file failed.
  if (kept != nullptr) *kept = std::move(fc);
  return st;
}

Status expectancy_step(const Settings& s, const FileNames& names, const FittedModel& model,
                       const ObservedPrevalence& period, File& ficgp, File& fichtm, Sink& out,
                       VarianceSum how, const std::vector<std::string>& state_names,
                       ExpectancyTables* kept, const SimulationIntervals* sim,
                       const BootstrapIntervals* boot) {
  if (!has_estimates(model)) return Status::ok();

  const std::string tname = "t" + names.fileres;
  File ficrest(tname, "w");
  if (!ficrest.is_open()) {
    out.alert("Problem with total LE resultfile: %s\n", tname.c_str());
    // Only this file's failure goes through the exit prompt; the two opened after it return the
    // failure status directly.
    return Status::exit_prompt();
  }
  out.progress_and_log("Computing Total LEs with variances: file '%s' \n", tname.c_str());

  const std::string ename = "e" + names.fileres;
  File ficreseij(ename, "w");
  if (!ficreseij.is_open()) {
    out.alert("Problem with Health Exp. resultfile: %s\n", ename.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  out.progress_and_log("Computing Health Expectancies: result on file '%s' \n", ename.c_str());

  const std::string vname = "v" + names.fileres;
  File ficresvij(vname, "w");
  if (!ficresvij.is_open()) {
    out.alert("Problem with variance resultfile: %s\n", vname.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  out.progress_and_log("Computing Variance-covariance of DFLEs: file '%s' \n", vname.c_str());

  report_dropped_waves(period, out);
  Status st = Status::ok();
  // The three files are already open here, so this path closes each of them before returning. The
  // status stays ok unless a close fails, and the tidy tables are not opened at all.
  if (!age_range_usable(s.bage, s.fage)) {
    out.alert_and_log(
        "Ages bage=%g and fage=%g of the parameter file give no table of expectancies\n", s.bage,
        s.fage);
    keep_first(st, close_result(ficreseij, out));
    keep_first(st, close_result(ficresvij, out));
    keep_first(st, close_result(ficrest, out));
    return st;
  }
  const nr::Arr3& probs = period.probs;
  const int ncomb = ncombinations(model.cov);
  nr::Arr3 mobaverage;
  // With no moving average `mobaverage` stays unfilled, and the totals then read `probs` itself.
  // This smoothing takes the ages as given in the settings, while those inside the loop take the
  // truncated `b0` and `b1`.
  if (s.mov_average != 0) mobaverage = smoothed_probs(probs, s.bage, s.fage, s, ncomb, out);
  // The total expectancies weight with the smoothed or the raw prevalence.
  const nr::Arr3& tweights = s.mov_average != 0 ? mobaverage : probs;

  TidyExpectancyFiles tidy = open_tidy_expectancies(model.cov, out, sim, boot);
  Workspace work = make_workspace(model.dims);
  // The casts drop the fraction: ages 50.5 to 95.9 give 50 and 95.
  const int b0 = static_cast<int>(s.bage), b1 = static_cast<int>(s.fage);
  // One mark per age while the expectancies are computed.
  const AgeProgress progress = [&out](int a) {
    out.progress("%d|", a);
    // The marks carry no newline, so without the flush a buffered console could hold them back
    // until the computation is over.
    std::fflush(out.console);
    out.log.pf("%d|", a);
    out.log.flush();
  };
  // Combinations are numbered from 1, so the last pass is `ncomb` itself.
  for (int k = 1; k <= ncomb; ++k) {
    // The same heading goes to all three files, which lets a reader match their blocks for one
    // combination.
    const std::string heading = "\n#****** " + heading_pairs(model.cov, k, "V%d=%d ") + "******\n";
    ficrest.pf("%s", heading.c_str());
    ficreseij.pf("%s", heading.c_str());
    ficresvij.pf("%s", heading.c_str());

    HealthExpectancies he = health_expectancies(model, s.estepm, b0, b1, k, work, how, progress);
    if (he.computed)
      out.progress_and_log("\n");
    else
      report_steps(s, out);
    write_health_expectancies(ficreseij, he);

    // Each variance computation smooths the prevalence over the truncated
    // ages itself.
    nr::Arr3 vsmooth;
    if (s.mov_average != 0) vsmooth = smoothed_probs(probs, b0, b1, s, ncomb, out);
    // The 0 asks for the stable-prevalence weights; the call further down passes 1 for the
    // observed ones.
    ExpectancyVariances var = expectancy_variances(model, s.estepm, b0, b1, k, 0, probs, work, how);
    if (!var.computed) report_steps(s, out);
    keep_first(st, write_mortality_file(names, var, s.mov_average, ficgp, fichtm, out));
    write_expectancy_variances(ficresvij, var);
    add_tidy_mortality(tidy, var, s.mov_average, model.cov, state_names);
    if (s.popbased == 1) {
      if (s.mov_average != 0) vsmooth = smoothed_probs(probs, b0, b1, s, ncomb, out);
      // This replaces the first result, which is why its files and table rows are written
      // beforehand. From here on `var` holds the observed-prevalence variances, and these are what
      // the totals and `kept` receive.
      var = expectancy_variances(model, s.estepm, b0, b1, k, 1,
                                 s.mov_average != 0 ? vsmooth : probs, work, how);
      if (!var.computed) report_steps(s, out);
      keep_first(st, write_mortality_file(names, var, s.mov_average, ficgp, fichtm, out));
      write_expectancy_variances(ficresvij, var);
      add_tidy_mortality(tidy, var, s.mov_average, model.cov, state_names);
    }
    // The totals read the covariances of the last variance computation.
    TotalExpectancies te =
        total_expectancies(he, var.ve, model, s.bage, s.fage, s.popbased, tweights, work);
    write_total_expectancies(ficrest, te);
    add_tidy_expectancies(tidy, he, te, s.popbased, s.mov_average, model.cov, state_names);
    if (kept != nullptr) {
      // These moves must stay at the end of the pass, since the writers above read all three
      // objects. Each pass adds one entry to each list, so the same position in the three lists
      // belongs to the same combination.
      kept->health.push_back(std::move(he));
      kept->total.push_back(std::move(te));
      kept->mortality.push_back(std::move(var));
    }
  }
  // The closes run whatever happened in the loop. `ficgp` and `fichtm` belong to the caller and
  // stay open for later steps.
  keep_first(st, close_result(ficreseij, out));
  keep_first(st, close_result(ficresvij, out));
  keep_first(st, close_result(ficrest, out));
  keep_first(st, close_tidy_expectancies(tidy, out));
  return st;
}

}  // namespace movra
