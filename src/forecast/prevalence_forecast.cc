#include "forecast/prevalence_forecast.h"

#include <cmath>

#include "data/combinations.h"
#include "forecast/moving_average.h"
#include "indicators/age_range.h"
#include "indicators/observed_prevalence.h"
#include "indicators/prevalence_weights.h"
#include "indicators/stable_prevalence.h"

namespace movra {

bool prevforecast(const std::string& fileres, const Settings& s, double agemin_obs,
                  double dateintmean, const nr::Arr3& probs, const nr::Vector& p,
                  const ModelDims& dims, const CovTables& cov, Workspace& work, File& log) {
  const std::string name = "f" + fileres;
  File f(name, "w");
  if (!f.is_open()) {
    con("Problem with forecast resultfile: %s\n", name.c_str());
    log.pf("Problem with forecast resultfile: %s\n", name.c_str());
    return false;
  }
  con("Computing forecasting: result on file '%s' \n", name.c_str());
  log.pf("Computing forecasting: result on file '%s' \n", name.c_str());

  const double span = s.final_proj.year - s.start_proj.year;
  if (!age_range_usable(agemin_obs - 1, s.fage) || !(std::fabs(span) <= kAgeBoundLimit)) {
    con("Forecast skipped: ages %g..%g or years %g..%g cannot be tabulated\n", agemin_obs - 1,
        s.fage, s.start_proj.year, s.final_proj.year);
    log.pf("Forecast skipped: ages %g..%g or years %g..%g cannot be tabulated\n", agemin_obs - 1,
           s.fage, s.start_proj.year, s.final_proj.year);
    return f.close();
  }

  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int ncomb = ncombinations(cov);

  // Weights: the smoothed prevalence when a valid width was asked for,
  // otherwise the observed one.
  nr::Arr3 smoothed;
  const nr::Arr3* weights = &probs;
  if (s.mobil_average != 0) {
    smoothed = alloc_probs(nlstate, ncomb);
    if (movingaverage(probs, agemin_obs, s.fage, smoothed, s.mobil_average, nlstate, ncomb) == -1) {
      log.pf(" Error in movingaverage mobilav=%d\n", s.mobil_average);
      con(" Error in movingaverage mobilav=%d\n", s.mobil_average);
    } else {
      weights = &smoothed;
    }
  }

  if (s.estepm < s.stepm || s.stepm <= 0) {
    con("Problem %d lower than %d\n", s.estepm, s.stepm);
    return false;
  }
  const int yearstep = s.stepm <= 12 ? 1 : static_cast<int>((s.stepm + 12 - 1) / 12.0);
  const int r = s.estepm / s.stepm;  // model steps per h step

  // Mean interview date as day/month/year; trunc keeps a missing mean
  // missing instead of converting it to an integer.
  const double year = std::trunc(dateintmean);
  const double months = 12.0 * (dateintmean - year);
  double month = std::trunc(months);
  double day = std::trunc(30.5 * (months - month));
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  f.pf("# Mean day of interviews %.lf/%.lf/%.lf (%.2f) between %.2f and %.2f \n", day, month, year,
       dateintmean, s.prevdatebeg, s.prevdateend);
  f.pf("#****** Routine prevforecast **\n");

  for (int k = 1; k <= ncomb; ++k) {
    f.pf("\n#******");
    f.pf("%s", heading_pairs(cov, k,
                             " V%d=%d, hpijx=probability over h years, hp.jx is weighted by "
                             "observed prev ")
                   .c_str());
    f.pf("******\n");
    f.pf("# Covariate valuofcovar yearproj age");
    for (int j = 1; j <= ns; ++j) {
      for (int i = 1; i <= nlstate; ++i) f.pf(" p%d%d", i, j);
      f.pf(" p.%d", j);
    }
    const std::string pairs = heading_pairs(cov, k, "%d %d ");
    for (int y = 0; y <= span; y += yearstep) {
      // The one step printed per starting age is the h whose horizon
      // h*r*stepm/12 years is y; tested in integers, so that no row is lost
      // to rounding.
      const long long months = 12LL * y, unit = static_cast<long long>(r) * s.stepm;
      const bool has_step = months % unit == 0 && months / unit <= 1000000;
      const int h = has_step ? static_cast<int>(months / unit) : 0;
      nr::Arr3 P;
      if (has_step) P = nr::ma3x(1, ns, 1, ns, 0, h);
      f.pf("\n");
      f.pf("\n# Forecasting at date %.lf/%.lf/%.lf ", s.start_proj.day, s.start_proj.month,
           s.start_proj.year + y);
      for (double a0 = s.fage; a0 >= agemin_obs - 1; a0 -= 1.0) {
        const int nh = hstep_count(a0, s.stepm, r);
        if (!has_step || h > nh) continue;
        hpxij(P, h, a0, r, &p[1], dims, cov, k, work);
        f.pf("\n");
        f.pf("%s", pairs.c_str());
        f.pf("%.f %.f ", s.start_proj.year + y, a0 + y);
        const int a = static_cast<int>(a0);
        for (int j = 1; j <= ns; ++j) {
          double sum = 0.0;
          for (int i = 1; i <= nlstate; ++i) {
            sum += P[i][j][h] * prevalence_at(*weights, a, i, k);
            f.pf(" %.3f", P[i][j][h]);
          }
          f.pf(" %.3f", sum);
        }
      }
    }
  }
  return f.close();
}

}  // namespace movra
