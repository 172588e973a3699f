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

#include "base/sink.h"
#include "base/status.h"
#include "config/covariates.h"
#include "indicators/observed_transitions.h"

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

// The logit per step at which a transition never observed can be held (and
// the change of logit that takes a covariate level to never):
// a probability of e^-20 (about 2e-9) per step, which no survey can tell
// from the 0 that the data suggest, and at the edge of what the fit calls
// implausible (kImplausibleLogit).
inline constexpr double kNeverObservedLogit = -20.0;

// The --fix options that identify the parameters of an unidentified
// finding, at the limit the fit would run off to, so that they cost nothing
// in the likelihood: when a level of a term has no event ("--fix c13=-20"),
// the term's coefficient such that the nearest level without events is
// |kNeverObservedLogit| from the level with events (-20 when the events are
// at the lowest level of a 0/1 covariate, +20 at the highest); for a
// transition never observed, its intercept at kNeverObservedLogit and its
// other coefficients at 0. Empty for a warning.
std::string suggested_fix(const IdentificationFinding& f);

// Prints every finding on the console and in the log, each unidentified one
// followed by the --fix that would identify it, the covariates and levels
// named by `labels` (see name_covariates_in_text). When a parameter is not
// identified, adds every fix at once and what to do, and returns the exit
// prompt, unless
// `options.allow_unidentified`, when it says that the run goes on and
// returns ok. Warnings alone return ok.
Status report_identification(const std::vector<IdentificationFinding>& findings, int ncovmodel,
                             const IdentificationOptions& options, const RunLabels& labels,
                             Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_TRANSITION_REPORT_H_
