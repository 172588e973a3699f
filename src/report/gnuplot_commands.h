// The gnuplot command file (base name + ".gp", handle ficgp) that draws every
// graph of a run into PNG pictures of the result directory.
//
// The file lies in the parameter file's directory. Its commands name result
// files by their data path B/X R (subdirf2(R, X)) and pictures by their stem
// B/X B (subdirf2(B, X)) followed by numbers and ".png", where B is the base
// name and R the common tail "r" B ".txt". Combination k (1..nc) of a result
// file is its data block k-1, selected with `every :::k-1::k-1`. Ages are
// years; agemin, agemax and fage print without decimals.
//
// The parameter-value lines define p1..p<npar> in the order of the parameter
// vector (config/parameters.h); the one-step curves use them.
#ifndef MOVRA_REPORT_GNUPLOT_COMMANDS_H_
#define MOVRA_REPORT_GNUPLOT_COMMANDS_H_

#include <string>
#include <utility>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "numeric/arrays.h"

namespace movra {

// Creates `names.optionfilegnuplot` in the working directory into `ficgp`
// and writes the header. When it cannot be created, prints
// "Problem with file %s" on the console of `out` and leaves `ficgp` closed,
// so that every later gnuplot command of the run is skipped. A base name
// that gnuplot would misread inside its double-quoted file names (a quote
// would end the name, a backquote would run a command) gets no command file
// either, with a message that says why. The run goes on in every case: the
// status is ok.
Status open_gnuplot_file(File& ficgp, const FileNames& names, Sink& out);

// The pictures the command text `commands` draws: the name X of every
// `set out "X"` after which a plot, splot or replot comes before the next
// `set out`, in order and each once. Commands end at a newline (a backslash
// before it continues the line) or a ';' outside quotes; a '#' outside
// quotes comments out the rest of its line, so a picture whose commands are
// written as comments (nothing to draw) is not drawn. The names are as
// written, relative to the directory of the file's `cd`.
std::vector<std::string> drawn_pictures(const std::string& commands);

// The picture name X under the temporary name it is drawn as: ".B.partial"
// beside it, B the last component of X (the convention of the result files).
std::string partial_picture_name(const std::string& x);

// The command text `commands` with every line `set out "X"` (blanks before
// it allowed; commented lines untouched) writing to partial_picture_name(X)
// instead, so that gnuplot draws each picture under its temporary name and
// a stopped gnuplot leaves no earlier picture truncated. `*renames`
// receives each (temporary, final) pair once, in order.
std::string with_partial_outputs(const std::string& commands,
                                 std::vector<std::pair<std::string, std::string>>* renames);

// The directory of the first `cd 'DIR'` (or "DIR") command of `commands`,
// "" when there is none.
std::string gnuplot_directory(const std::string& commands);

// Writes the three header lines: the version, the file's name, and the
// missing-value token that the result files print.
void write_gnuplot_header(File& ficgp, const std::string& optionfilegnuplot);

// Returns `text` as a single-quoted gnuplot string: inside single quotes
// gnuplot expands neither backslashes nor backquoted commands, and a quote is
// written twice. Returns "" for a text with a line break or another control
// character, which no gnuplot string can hold on one line.
std::string gnuplot_single_quoted(const std::string& text);

// True when `name` can stand inside the double-quoted file names of the
// commands: no double quote, backslash, backquote or control character.
bool gnuplot_safe_name(const std::string& name);

// Returns the using-format selector of pair `q` among `m` pairs of a value
// and its standard deviation in parentheses: " %lf (%lf)" at q and
// " %*lf (%*lf)" elsewhere, so that the selected pair becomes columns 2, 3.
std::string pair_selector(int q, int m);

// The pieces of the bulk of the commands, one per kind of picture; each
// writes one picture of its kind for every combination k = 1..nc. They read
// nlstate, ndeath, stepm and the trailing ages of `s`, and the model terms
// and combinations of `cov`.

// Writes the cd into `dir` (the parameter file's directory, slashes only) as
// a single-quoted name, or a comment when no gnuplot string can hold it.
void write_gnuplot_cd(File& ficgp, const std::string& dir);

// "v" pictures, one per live state: the stable prevalence of the "vpl" file
// with its 95% band (1.96 standard deviations), and the observed prevalence
// of the "p" file.
void write_prevalence_pictures(File& ficgp, const FileNames& names, const Settings& s,
                               const CovTables& cov);

// "e" pictures: the total and the state expectancies of the "t" file, each
// with a band of two standard deviations.
void write_expectancy_pictures(File& ficgp, const FileNames& names, const Settings& s,
                               const CovTables& cov);

// "exp" pictures, one per initial state i: the expectancies e_ij of the "e"
// file.
void write_expectancy_by_state_pictures(File& ficgp, const FileNames& names, const Settings& s,
                                        const CovTables& cov);

// "p" pictures, one per live state: the prevalences implied by the h-step
// probabilities of the "pij" file.
void write_hstep_prevalence_pictures(File& ficgp, const FileNames& names, const Settings& s,
                                     const CovTables& cov);

// The parameter values as gnuplot variables "p%d=%f " p1..p<npar> of `p`
// (1..npar), one per line, that the "pe" curves use.
void write_parameter_values(File& ficgp, const Settings& s, const CovTables& cov,
                            const nr::Vector& p);

// "pe" pictures, the fitted one-step probabilities: for g = 1 the
// probability P(i->j) = exp(eta_ij) / (1 + sum_{l != i} exp(eta_il)), for
// g = 2 the same times 12/stepm, a yearly quasi-incidence. The denominator
// sums every transition out of i, as the model does.
void write_one_step_pictures(File& ficgp, const FileNames& names, const Settings& s,
                             const CovTables& cov);

// Writes the bulk of the commands into an open `ficgp` (nothing when it is
// not open), in this order: the cd into `dir`, the "v", "e", "exp" and "p"
// pictures, then, when `p` covers 1..npar, the parameter values and the "pe"
// pictures. Flushes ficgp.
void printinggnuplot(File& ficgp, const FileNames& names, const Settings& s, const CovTables& cov,
                     const std::string& dir, const nr::Vector& p);

}  // namespace movra

#endif  // MOVRA_REPORT_GNUPLOT_COMMANDS_H_
