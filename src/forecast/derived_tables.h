// Every derived figure of a run for one parameter vector, without
// variances: the stable prevalence, the one-step probabilities, the health
// expectancies with the totals from each starting state, the
// prevalence-weighted expectancies, the total mortality and the forecast.
// A record of flat tables, written to no file: the simulation intervals
// (forecast/simulation_intervals.h) recompute it for each parameter vector
// drawn, and a refitted replicate can do the same.
//
// Each table is a vector of doubles in the order in which the tidy tables
// (report/tidy_tables.h) write the same figures, so that a writer walking
// its table takes the next element; the orders are given field by field
// below. A figure the point tables leave missing is NaN here too.
#ifndef MOVRA_FORECAST_DERIVED_TABLES_H_
#define MOVRA_FORECAST_DERIVED_TABLES_H_

#include <vector>

#include "config/covariates.h"
#include "config/parameters.h"
#include "config/settings.h"
#include "indicators/observed_prevalence.h"
#include "model/transition.h"

namespace movra {

// What the derived tables read besides the parameters: the model, the
// settings (age ranges, estepm, popbased, mov_average, the forecast's
// dates), the observed prevalence of the prevalence period and the mean
// interview date. A view: it must not outlive the records it names.
struct DerivedInputs {
  const ModelDims& dims;
  const CovTables& cov;
  const Settings& settings;
  const ObservedPrevalence& period;
  double dateintmean = 0;
};

struct DerivedTables {
  // Per combination k, per row of stable_prevalence (ages agemin..agemax),
  // per live state i: PL[i][i].
  std::vector<double> stable;
  // Per combination, per age bage..fage (as varprob), per live state i of
  // origin, per state j: the one-step probability p_ij.
  std::vector<double> onestep;
  // Per combination, per integer age (int)bage..(int)fage, per live state i
  // of origin: e_i1 .. e_i,nlstate, then the total e_i. (empty when the
  // expectancy steps are not valid).
  std::vector<double> expectancy;
  // Per combination, per age x = bage, bage+1, ... <= fage: e.. then
  // e.1 .. e.nlstate, weighted as the "t" file (popbased).
  std::vector<double> total;
  // Per combination, per weighting (stable, then population when popbased
  // is 1), per integer age, per death state: the weighted probability of
  // dying within one expectancy step.
  std::vector<double> mortality;
  // Per combination, per projection year, per row, the values of the row
  // (forecast/prevalence_forecast.h); empty unless prevforecast is 1.
  std::vector<double> forecast;
};

// The number of figures of `t`, over all its tables.
std::size_t figure_count(const DerivedTables& t);

// Appends every figure of `t` to `out`, table after table in the order of
// the fields above.
void flatten(const DerivedTables& t, std::vector<double>& out);

// Writes the figures of `flat` (as flatten orders them) back into `t`,
// whose tables have the sizes of the figures' tables.
void unflatten(const std::vector<double>& flat, DerivedTables& t);

// Computes every derived table of `in` for the parameters p[1..npar]
// (delta and covmat are not read). Overwrites the work matrices of `work`.
DerivedTables derived_tables(const DerivedInputs& in, const Parameters& params, Workspace& work);

}  // namespace movra

#endif  // MOVRA_FORECAST_DERIVED_TABLES_H_
