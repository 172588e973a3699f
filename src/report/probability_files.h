// Writers of the one-step probabilities: the files "prob" (probabilities
// with their standard deviations), "probcov" (with their covariance matrix)
// and "probcor" (with their correlation matrix), each followed by fileres,
// in the working directory (the result directory at this point of a run);
// and the confidence ellipses of pairs of moves in the gnuplot file, the
// report page and its covariance page. Layouts in docs/formats.md.
//
// Probabilities are numbered m = (i - 1) * ns + j for the move i -> j, i
// live, j any state (1..ns). The ellipses are drawn at the ages that are
// multiples of 5, in year^-1; picture names are
// subdirf2(names.optionfilefiname, "varpijgr") followed by
// "%d%1d%1d-%1d%1d.png" (combination, B = (k2, l2), A = (k1, l1)).
#ifndef MOVRA_REPORT_PROBABILITY_FILES_H_
#define MOVRA_REPORT_PROBABILITY_FILES_H_

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "indicators/one_step_probabilities.h"

namespace movra {

// Writes the tables of `t` into the three files: their headings, then per
// combination its heading (when the model has covariates) and per age the
// probabilities with their standard deviations ("prob"), and the
// probabilities followed by the lower triangle of their covariance
// ("probcov") or correlation ("probcor") matrix. A file that is not open
// is skipped.
void write_one_step_tables(File& prob, File& probcov, File& probcor, const OneStepProbabilities& t,
                           const CovTables& cov);

// Writes the ellipses of `t`: the list entries into `fichtm`, the page
// text and the pictures into `fichtmcov`, the commands into `ficgp`, each
// ellipse's numbers into the log and, for the first one of a combination,
// on the console. An ellipse whose numbers are not all finite is written to
// the gnuplot file as a comment line, so that gnuplot never meets a missing
// number in a command; so is the closing replot of a pair that drew ages
// but no finite ellipse. Flushes ficgp and fichtmcov.
void write_one_step_ellipses(File& ficgp, File& fichtm, File& fichtmcov, const FileNames& names,
                             const OneStepProbabilities& t, const CovTables& cov, Sink& out);

// Creates the three files, says which file holds what (console and log),
// writes the tables and the ellipses, and closes the files. A file that
// cannot be created is reported ("Problem with resultfile: %s\n", console
// and log) and skipped; the others are still written and the run goes on.
// Returns the failure status when a file could not be written completely.
Status write_one_step_probability_files(const FileNames& names, const OneStepProbabilities& t,
                                        const CovTables& cov, File& ficgp, File& fichtm,
                                        File& fichtmcov, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_PROBABILITY_FILES_H_
