// The goodness of fit (indicators/goodness_of_fit.h) in the log, on the
// console and as the tidy table csv/goodness_of_fit.csv.
//
// The log gets the table, one row per cell of every merged group:
//   "age     from group          length to          observed    expected  (O-E)^2/E"
// (the group "V1=0 V2=1", or "all" without covariate columns; the length
// "short" or "long"; pooled destinations joined by "+"), the cells that
// contribute most and the bootstrap's summary. Console and log both get
// the statistic's line and the verdict (goodness_of_fit_total and
// goodness_of_fit_verdict), which --quiet keeps.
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

// The covariate group `group` of `d` as "V1=0 V2=1", or "all".
std::string gof_group_label(const GofDesign& d, int group);

// Writes the table of `g` in the log and its total line on the console and
// in the log.
void write_goodness_of_fit(const GoodnessOfFit& g, Sink& out);

// Writes csv/goodness_of_fit.csv (in the current directory, creating csv/)
// from `g`, the states named by `state_names`, the covariate of the split
// columns named and their levels labelled by `labels` (V<n> and codes
// without them); returns close_result's status.
Status write_goodness_of_fit_csv(const GoodnessOfFit& g, const RunLabels& labels,
                                 const std::vector<std::string>& state_names, Sink& out);

// The prevalence verdict of `d` in words, one line ending in "\n", the
// combination named by its covariate values in `cov` (nothing without
// covariates), the state by `state_names` (else its number).
std::string prevalence_difference_verdict(const PrevalenceDifference& d, const CovTables& cov,
                                          const std::vector<std::string>& state_names);

}  // namespace movra

#endif  // MOVRA_REPORT_GOODNESS_OF_FIT_REPORT_H_
