// Writers of the observed prevalence: the "p" file ("p" + fileres, in the
// working directory), the frequency summary of the log, and the console
// lines of the prevalence computations. Layout of the "p" file in
// docs/formats.md.
#ifndef MOVRA_REPORT_PREVALENCE_FILES_H_
#define MOVRA_REPORT_PREVALENCE_FILES_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "indicators/observed_prevalence.h"

namespace movra {

// Prints "Error on individual =%d agev[m][i]=%f m=%d\n" on the console for
// every wave the prevalence table had no cell for, in their order.
void report_dropped_waves(const ObservedPrevalence& prev, Sink& out);

// Writes one block per combination into `p` (the heading "\n#**********
// Variable V%d=%d ...**********\n#" when the model has covariates, the
// column line, one row per age class a0..a1), and into the log, per class
// and then "Total", the losses, the shares of the transitions and every
// non-zero count; "See log file for details...\n" on the console before
// the first class; then, in the log, where the mean interview date came
// from when it is not the last combination. `fs` must have classes.
void write_frequency_summary(File& p, const FrequencySummary& fs, const CovTables& cov, Sink& out);

// Creates "p" + fileres and writes the frequency summary into it and the
// log; returns the status of its close (close_result). Fails through the
// exit prompt, before creating anything, when `fs` has no age class
// ("Observed prevalence: no age class (youngest %d, oldest %d)\n"), and with
// the failure status when the file cannot be created ("Problem with
// prevalence resultfile: %s\n"); both messages on the console and in the
// log.
Status write_prevalence_file(const std::string& fileres, const FrequencySummary& fs,
                             const CovTables& cov, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_PREVALENCE_FILES_H_
