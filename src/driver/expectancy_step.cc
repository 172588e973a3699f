#include "driver/expectancy_step.h"

#include <cmath>
#include <string>

#include "data/combinations.h"
#include "forecast/moving_average.h"
#include "forecast/prevalence_forecast.h"
#include "indicators/age_range.h"
#include "indicators/expectancies.h"
#include "indicators/observed_prevalence.h"
#include "indicators/stable_prevalence.h"
#include "model/transition.h"

namespace movra {
namespace {

// Observed prevalence of the prevalence period, into run.probs.
void fill_probs(RunState& run) {
  const Settings& s = run.settings;
  if (run.probs.empty()) run.probs = alloc_probs(s.nlstate, ncombinations(run.cov));
  prevalence(run.probs, run.survey.agemin_obs, run.survey.agemax_obs, run.survey, s.nlstate,
             run.cov, s.prevdatebeg, s.prevdateend, s.firstpass, s.lastpass);
}

// Moving average of run.probs over bage..fage; the message when the width
// is not valid (the table then keeps the missing value everywhere).
nr::Arr3 smoothed_probs(RunState& run, double bage, double fage) {
  const int ncomb = ncombinations(run.cov);
  nr::Arr3 t = alloc_probs(run.settings.nlstate, ncomb);
  if (movingaverage(run.probs, bage, fage, t, run.settings.mobilav, run.settings.nlstate, ncomb) !=
      0) {
    run.streams.out.log.pf(" Error in movingaverage mobilav=%d\n", run.settings.mobilav);
    con(" Error in movingaverage mobilav=%d\n", run.settings.mobilav);
  }
  return t;
}

// Closes a result file and says so when its content could not be written.
void close_checked(File& f) {
  const std::string name = f.name();
  if (f.is_open() && !f.close())
    con("Problem writing result file %s: the file is incomplete\n", name.c_str());
}

// Without a parameter vector there is no model to derive anything from.
bool has_model(const RunState& run) {
  return run.params.npar > 0 && run.params.npar == model_dims(run).npar() &&
         !run.params.p.empty() && !run.params.delta.empty() && !run.params.covmat.empty();
}

}  // namespace

Status forecast_step(RunState& run) {
  if (!has_model(run)) return Status::ok();
  const ModelDims dims = model_dims(run);
  Workspace work = make_workspace(dims);
  fill_probs(run);
  prevforecast(run.names.fileres, run.settings, run.survey.agemin_obs, run.dateintmean, run.probs,
               run.params.p, dims, run.cov, work, run.streams.out.log);
  return Status::ok();
}

Status expectancy_step(RunState& run, VarianceSum how) {
  if (!has_model(run)) return Status::ok();
  const Settings& s = run.settings;
  const FileNames& n = run.names;
  File& log = run.streams.out.log;

  const std::string tname = "t" + n.fileres;
  File ficrest(tname, "w");
  if (!ficrest.is_open()) {
    con("Problem with total LE resultfile: %s\n", tname.c_str());
    return Status::exit_prompt();
  }
  con("Computing Total LEs with variances: file '%s' \n", tname.c_str());
  log.pf("Computing Total LEs with variances: file '%s' \n", tname.c_str());

  const std::string ename = "e" + n.fileres;
  File ficreseij(ename, "w");
  if (!ficreseij.is_open()) {
    con("Problem with Health Exp. resultfile: %s\n", ename.c_str());
    return Status::exit(kFailureExitStatus);
  }
  con("Computing Health Expectancies: result on file '%s' \n", ename.c_str());
  log.pf("Computing Health Expectancies: result on file '%s' \n", ename.c_str());

  const std::string vname = "v" + n.fileres;
  File ficresvij(vname, "w");
  if (!ficresvij.is_open()) {
    con("Problem with variance resultfile: %s\n", vname.c_str());
    return Status::exit(kFailureExitStatus);
  }
  con("Computing Variance-covariance of DFLEs: file '%s' \n", vname.c_str());
  log.pf("Computing Variance-covariance of DFLEs: file '%s' \n", vname.c_str());

  fill_probs(run);
  if (!age_range_usable(s.bage, s.fage)) {
    con("Ages bage=%g and fage=%g of the parameter file give no table of expectancies\n", s.bage,
        s.fage);
    log.pf("Ages bage=%g and fage=%g of the parameter file give no table of expectancies\n", s.bage,
           s.fage);
    close_checked(ficreseij);
    close_checked(ficresvij);
    close_checked(ficrest);
    return Status::ok();
  }
  nr::Arr3 mobaverage;
  if (s.mobilav != 0) mobaverage = smoothed_probs(run, s.bage, s.fage);
  // The total expectancies weight with the smoothed or the raw prevalence.
  const nr::Arr3& tweights = s.mobilav != 0 ? mobaverage : run.probs;

  const ModelDims dims = model_dims(run);
  Workspace work = make_workspace(dims);
  const ExpectancyModel em{dims,    run.cov, run.params.p, run.params.delta, run.params.covmat,
                           s.estepm};
  const int b0 = static_cast<int>(s.bage), b1 = static_cast<int>(s.fage);
  const int nl = s.nlstate;
  nr::Matrix PL = alloc_pl(nl);
  const int ncomb = ncombinations(run.cov);
  for (int k = 1; k <= ncomb; ++k) {
    const std::string heading = "\n#****** " + heading_pairs(run.cov, k, "V%d=%d ") + "******\n";
    ficrest.pf("%s", heading.c_str());
    ficreseij.pf("%s", heading.c_str());
    ficresvij.pf("%s", heading.c_str());

    nr::Arr3 eij = nr::ma3x(1, nl, 1, nl, b0, b1 >= b0 ? b1 : b0);
    eij.fill(std::nan(""));
    evsij(eij, em, b0, b1, k, work, ficreseij, log, how);

    nr::Arr3 VE = nr::ma3x(1, nl, 1, nl, b0, b1 >= b0 ? b1 : b0);
    VE.fill(std::nan(""));
    // Each variance computation smooths the prevalence over the truncated
    // ages itself.
    nr::Arr3 vsmooth;
    if (s.mobilav != 0) vsmooth = smoothed_probs(run, b0, b1);
    varevsij(n, VE, em, b0, b1, PL, kPrevalimTol, k, 0, s.mobilav, run.probs, ficresvij,
             run.streams, work, how);
    if (s.popbased == 1) {
      if (s.mobilav != 0) vsmooth = smoothed_probs(run, b0, b1);
      varevsij(n, VE, em, b0, b1, PL, kPrevalimTol, k, 1, s.mobilav,
               s.mobilav != 0 ? vsmooth : run.probs, ficresvij, run.streams, work, how);
    }
    total_expectancies(ficrest, eij, VE, em, s.bage, s.fage, PL, k, s.popbased, tweights, work);
  }
  close_checked(ficreseij);
  close_checked(ficresvij);
  close_checked(ficrest);
  return Status::ok();
}

}  // namespace movra
