// The data file: one line per individual, read from the right end of the line.
//
// A line holds blank-separated fields (one or more spaces; a tab is not a
// separator): identifier, covariates 1..ncovcol, weight, birth month/year,
// death month/year, then for each wave w = 1..maxwav the interview
// month/year and the status. Every number is read as a whole number (leading
// blanks and a sign accepted, the conversion stops at the first non-digit),
// so 2.5 reads as 2. Month 99 and year 9999 mean unknown. An identifier
// longer than 9 characters keeps its last 9.
//
// Individuals are 1..imx in the order of the lines; waves are 1..maxwav.
#ifndef MOVRA_DATA_DATA_FILE_H_
#define MOVRA_DATA_DATA_FILE_H_

#include <string_view>

#include "config/settings.h"
#include "data/survey.h"
#include "numeric/sink.h"
#include "numeric/status.h"

namespace movra {

// Converts `text` as a whole number: leading white space, an optional sign,
// then digits up to the first other character; 0 without digits. Values out
// of the int range are clamped to it.
long whole_number(std::string_view text);

// Opens `set.datafile`, allocates the per-individual arrays of `data` for
// `set.lastobs` individuals (weights 1, statuses 0; covar with rows
// 0..covar_last_row(set), the data columns and then room for the product
// columns of the model, all 0) and reads up to `lastobs` lines into num,
// covar[1..ncovcol], weight, birth_month, birth_year, death_month, death_year, mint, anint and
// s; sets imx. Lines beyond the lastobs-th are not read; blank
// lines at the end of the file are skipped. The first line with more fields
// than the layout is warned about (its leading fields make the identifier).
// Fails (message on the console and in the log, exit prompt) when the file
// cannot be opened ("Problem with datafile: %s\n", console only), when a
// line has fewer fields than the layout needs or a date without its '/',
// when a blank line is followed by more data, when the file cannot be read
// (a directory, an I/O error), or when maxwav < 1.
Status read_data_file(const Settings& set, Survey* data, Sink& out);

}  // namespace movra

#endif  // MOVRA_DATA_DATA_FILE_H_
