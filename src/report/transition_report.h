// The observed transitions on the console and in the log, before the fit
// (indicators/observed_transitions.h), and what they say of the parameters.
//
// The table, one block per group of intervals:
//   "from     to 1     to 2 ...  person-years", then one row per live origin
//   i: i, the intervals from i to each state j, the person-years at risk.
// The console gets the total block only (compact form), the log the total
// block and one block per covariate combination headed by its pairs
// "V1=0 ".
#ifndef MOVRA_REPORT_TRANSITION_REPORT_H_
#define MOVRA_REPORT_TRANSITION_REPORT_H_

#include <string>
#include <vector>

#include "config/covariates.h"
#include "indicators/observed_transitions.h"
#include "numeric/sink.h"
#include "numeric/status.h"

namespace movra {

// What the user asked of the identification check.
struct IdentificationOptions {
  // Fit the model all the same when a parameter is not identified.
  bool allow_unidentified = false;
};

// The block of `t` as text: the column heading and one row per origin.
std::string transition_block(const TransitionCounts& t);

// Writes the table of `obs` (combinations headed from `cov`): the total on
// the console, every block in the log.
void write_observed_transitions(const ObservedTransitions& obs, const CovTables& cov, Sink& out);

// The message of one finding, one line ending in "\n".
std::string finding_message(const IdentificationFinding& f, int ncovmodel);

// Prints every finding on the console and in the log. When a parameter is
// not identified, adds what to do and returns the exit prompt, unless
// `options.allow_unidentified`, when it says that the run goes on and
// returns ok. Warnings alone return ok.
Status report_identification(const std::vector<IdentificationFinding>& findings, int ncovmodel,
                             const IdentificationOptions& options, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_TRANSITION_REPORT_H_
