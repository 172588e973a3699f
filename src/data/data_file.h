// The data file: one line per individual, read from the right end of the line.
//
// A line holds blank-separated fields (one or more spaces or tabs; a line
// with tabs reads as with a space for each): identifier, covariates 1..ncovcol, weight, birth month/year,
// death month/year, then for each wave w = 1..maxwav the interview
// month/year and the status. Every number is read as a whole number: digits
// with an optional sign and an optional decimal part that is dropped, so 2.5
// reads as 2; any other text (a letter, "nan", an exponent) is refused.
// Months are 1-12 or 99 (unknown), years 1000-3000 or 9999 (unknown); with
// weight=1 a weight is 0 or more. The identifier may be any text; one longer
// than 9 characters keeps its last 9.
//
// Individuals are 1..imx in the order of the lines; waves are 1..maxwav.
#ifndef MOVRA_DATA_DATA_FILE_H_
#define MOVRA_DATA_DATA_FILE_H_

#include <string_view>

#include "base/sink.h"
#include "base/status.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra {

// Converts `text` as a whole number: leading white space, an optional sign,
// then digits up to the first other character; 0 without digits. Values out
// of the int range are clamped to it.
long whole_number(std::string_view text);

// Opens `set.datafile`, reads and checks up to `lastobs` lines, then
// allocates the per-individual arrays of `data` for the imx lines read
// (weights 1, statuses 0; covar with rows 0..covar_last_row(set), the data
// columns and then room for the product columns of the model, all 0) and
// fills num, covar[1..ncovcol], weight, birth_month, birth_year,
// death_month, death_year, mint, anint and s; sets imx. No array is sized by
// a lastobs above the lines of the file. Lines beyond the lastobs-th are not
// read; blank lines at the end of the file are skipped. The first line with
// more fields than the layout is warned about (its leading fields make the
// identifier).
// Fails (message on the console and in the log, exit prompt) when the file
// cannot be opened ("Problem with datafile: %s\n", console only), when a
// line has fewer fields than the layout needs, a date without its '/', a
// field that is not a number or a date, weight or month out of its range
// ("<datafile>:<line>: expected ..., found '<field>'"), when a blank line is
// followed by more data, when the file cannot be read (a directory, an I/O
// error), or when maxwav < 1.
// The lines are checked and parsed in blocks on `nthreads` threads; the
// messages and the arrays are those of a reading line by line, for any
// count.
Status read_data_file(const Settings& set, Survey* data, Sink& out, int nthreads = 1);

}  // namespace movra

#endif  // MOVRA_DATA_DATA_FILE_H_
