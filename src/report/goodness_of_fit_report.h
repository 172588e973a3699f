// The goodness of fit (indicators/goodness_of_fit.h) in the log, on the
// console and as the tidy table csv/goodness_of_fit.csv.
//
// The log gets the table, one row per cell of every band:
//   "age    V1  from  to    observed    expected  (O-E)^2/E"
// (the V<n> column only when the bands are split by a covariate column;
// "skipped" in place of the contribution when E < 1), then a line per band
// "band 60-69: statistic 3.21 over 5 cells", then the cells that contribute
// most. Console and log both get the total line
//   "Goodness of fit: statistic 21.47 over 39 cells (23 degrees of freedom);
//   cells expected below 1, skipped: 9 (observed intervals in them: 12)"
// which --quiet keeps.
//
// The log alone gets the prevalence verdict (indicators/prevalence_fit.h):
//   "Prevalence: the largest standardised difference between the observed
//   and the stable prevalence is z = -2.31 for state 2 at age 72, V1=1
//   (observed 0.412 from 35 interviews, model 0.475); 120 cells compared, 14
//   skipped (fewer than 20 interviews, or an observed prevalence of 0 or 1)"
// on one line.
#ifndef MOVRA_REPORT_GOODNESS_OF_FIT_REPORT_H_
#define MOVRA_REPORT_GOODNESS_OF_FIT_REPORT_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/prevalence_fit.h"

namespace movra {

// The total line of `g`, ending in "\n".
std::string goodness_of_fit_total(const GoodnessOfFit& g);

// Writes the table of `g` in the log and its total line on the console and
// in the log.
void write_goodness_of_fit(const GoodnessOfFit& g, Sink& out);

// Writes csv/goodness_of_fit.csv (in the current directory, creating csv/)
// from `g`, the states named by `state_names`; returns close_result's
// status.
Status write_goodness_of_fit_csv(const GoodnessOfFit& g,
                                 const std::vector<std::string>& state_names, Sink& out);

// The prevalence verdict of `d` in words, one line ending in "\n", the
// combination named by its covariate values in `cov` (nothing without
// covariates), the state by `state_names` (else its number).
std::string prevalence_difference_verdict(const PrevalenceDifference& d, const CovTables& cov,
                                          const std::vector<std::string>& state_names);

}  // namespace movra

#endif  // MOVRA_REPORT_GOODNESS_OF_FIT_REPORT_H_
