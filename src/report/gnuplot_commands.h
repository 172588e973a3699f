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

#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "numeric/arrays.h"
#include "numeric/textio.h"

namespace movra {

// Creates `names.optionfilegnuplot` in the working directory into `ficgp`
// and writes the header. When it cannot be created, prints
// "Problem with file %s" and leaves `ficgp` closed, so that every later
// gnuplot command of the run is skipped; the run goes on. A base name that
// gnuplot would misread inside its double-quoted file names (a quote would
// end the name, a backquote would run a command) gets no command file
// either, with a message that says why.
void open_gnuplot_file(File& ficgp, const FileNames& names);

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

// Writes the bulk of the commands: the cd into `dir` (the parameter file's
// directory, slashes only), the "v", "e", "exp" and "p" pictures of every
// combination, the parameter values p1= .. of `p` (1..npar) and the fitted
// one-step probability curves ("pe" pictures, probabilities and yearly
// quasi-incidences). Reads nlstate, ndeath, stepm and the trailing ages of
// `s`, and the model terms and combinations of `cov`. Flushes ficgp.
void printinggnuplot(File& ficgp, const FileNames& names, const Settings& s, const CovTables& cov,
                     const std::string& dir, const nr::Vector& p);

}  // namespace movra

#endif  // MOVRA_REPORT_GNUPLOT_COMMANDS_H_
