// Writers of the health expectancies: the blocks of the "e", "v" and "t"
// files (one per combination, after the combination heading the caller
// writes), the total-mortality files ("prmorprev" + k + variant + fileres)
// with their gnuplot commands and report links. Layouts in docs/formats.md.
#ifndef MOVRA_REPORT_EXPECTANCY_FILES_H_
#define MOVRA_REPORT_EXPECTANCY_FILES_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "indicators/expectancies.h"
#include "indicators/expectancy_variance.h"

namespace movra {

// The variant label of the total-mortality file and picture names:
// "-populbased-mobilav-", "-populbased-nomobil-" or "-stablbased-".
std::string variant_label(int popbased, int mov_average);

// Name of the total-mortality file of combination k:
// "prmorprev" + k + variant label + fileres.
std::string mortality_file_name(const std::string& fileres, int k, int popbased, int mov_average);

// Writes the "e" block: "# Health expectancies", the column line
// "# Age 1-1 (SE) ...", then, when computed, per age "%3.0f" and for i then
// j " %9.4f (%.4f)" (e_ij and its standard error).
void write_health_expectancies(File& e, const HealthExpectancies& he);

// Writes the "v" block when computed: its three heading lines, then per age
// "%.0f " and Cov(e.i, e.j) for i then j as " %.4f". Nothing otherwise.
void write_expectancy_variances(File& v, const ExpectancyVariances& var);

// Writes the "t" block: "#Total LEs with variances: e.. (std) e.1 (std) ...",
// then per age " %4.0f" and e.., e.1 .. e.nlstate each as " %7.3f (%7.3f)"
// (value and standard error).
void write_total_expectancies(File& t, const TotalExpectancies& te);

// When `var` was computed: creates the total-mortality file of its
// combination and weights (mortality_file_name; `mov_average` names the
// smoothing of the observed weights), says so on the console and in the
// log, writes its heading and one row per age, appends the picture's
// commands to `ficgp` and its links to `fichtm`, and returns the status of
// its close (close_result). A file that cannot be created gets "Problem with
// resultfile: %s\n" (console and log) and no commands or links, and the run
// goes on (status ok). Flushes ficgp and fichtm.
Status write_mortality_file(const FileNames& names, const ExpectancyVariances& var, int mov_average,
                            File& ficgp, File& fichtm, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_EXPECTANCY_FILES_H_
