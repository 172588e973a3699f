// Writers of the stable-prevalence files: "pl" (stable prevalence), "pij"
// (h-step probabilities) and "vpl" (stable prevalence with its standard
// deviation), each followed by fileres, in the working directory (the
// result directory at this point of a run). Layouts in docs/formats.md.
//
// Each file-level writer opens its file, writes the whole table and closes
// it through close_result: a file that cannot be written completely is
// removed and reported ("Problem writing result file ...", console and
// log), with the failure status ExitStatus::kFailure.
#ifndef MOVRA_REPORT_STABLE_PREVALENCE_FILES_H_
#define MOVRA_REPORT_STABLE_PREVALENCE_FILES_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "indicators/stable_prevalence.h"
#include "indicators/stable_prevalence_variance.h"

namespace movra {

// Writes the "pl" heading and one block per combination of `t` into `f`:
// the block heading (also on the console and in the log), then per age
// "age [covariate codes] pl_1 .. pl_nlstate".
void write_stable_prevalence(File& f, const StablePrevalenceTable& t, const CovTables& cov,
                             Sink& out);

// Creates "pl"+fileres, says "Computing stable prevalence: result on file
// '%s' \n" (console and log) and writes `t`. When the file cannot be
// created: "Problem with stable prevalence resultfile: %s\n" on the console
// only, and the run ends through the exit prompt.
Status write_stable_prevalence_file(const std::string& fileres, const StablePrevalenceTable& t,
                                    const CovTables& cov, Sink& out);

// Writes the "pij" heading and, per combination, the tables of its
// starting ages into `f`.
void write_hstep_probabilities(File& f, const HstepTable& t, const CovTables& cov);

// Creates "pij"+fileres, says "Computing pij: result on file '%s' \n"
// (console and log) and writes `t`. When the file cannot be created:
// "Problem with Pij resultfile: %s\n" on the console only, and the exit
// prompt.
Status write_hstep_probability_file(const std::string& fileres, const HstepTable& t,
                                    const CovTables& cov, Sink& out);

// Writes one block per combination of `t` into `f`: its heading, the
// column heading and per age "age  pl_i (sd_i)..." with sd_i = sqrt(var_i).
void write_stable_prevalence_variance(File& f, const StablePrevalenceVarianceTable& t,
                                      const CovTables& cov);

// Creates "vpl"+fileres, says "Computing Variance-covariance of stable
// prevalence: file '%s' \n" (console only) and writes `t`. When the file
// cannot be created: "Problem with variance of stable prevalence
// resultfile: %s\n" (two blanks before "resultfile") on the console, and
// the run ends at once with ExitStatus::kFailure.
Status write_stable_prevalence_variance_file(const std::string& fileres,
                                             const StablePrevalenceVarianceTable& t,
                                             const CovTables& cov, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_STABLE_PREVALENCE_FILES_H_
