// The parameter file: its reader, in the three stages of a run, and the echo
// of what it reads to the console and the log (through a Sink) and to the
// "o" copy (`ficparo`, named `filereso`). The reader keeps the open file and
// its position in a ParFile between the stages; the "o" copy and the result
// parameter file (`ficres`, named `rfileres`) belong to the caller, which
// passes each stage the files it writes.
//
// Layout of the file:
//   comment lines ('#' in the first column), any number
//   the header: "title=%s datafile=%s lastobs=%d firstpass=%d lastpass=%d
//                ftol=%lf stepm=%d ncovcol=%d nlstate=%d ndeath=%d
//                maxwav=%d mle=%d weight=%d model=%s", keys in this order,
//                blanks and line ends between the items
//   comments; the parameter block: nlstate*(nlstate+ndeath-1) lines
//     "ij a b ..." (label of two digits, then ncovmodel numbers)
//   comments; the scale block, same lines
//   comments; the covariance block: npar lines "label c[i][1] .. c[i][i]"
//   then five trailing lines, each after optional comments:
//     agemin=.. agemax=.. bage=.. fage=.. estepm=..
//     begin-prev-date=d/m/y end-prev-date=d/m/y mov_average=..
//     pop_based=..
//     prevforecast=.. starting-proj-date=d/m/y final-proj-date=d/m/y mobil_average=..
//     popforecast=.. popfile=.. popfiledate=d/m/y last-popfiledate=d/m/y
//
// Every line of a block holds its label and all its numbers; blanks and
// blank lines between items are skipped. Any departure (a comment inside a
// block, a missing or malformed number, the end of the file inside a block,
// an incomplete header or trailing line, more than 9 states) stops the run
// with a message "file:line: what was expected, what was found" on the
// console and in the log. The one failure with its own exit status is a
// block label whose two digits both differ from the expected ones.
#ifndef MOVRA_CONFIG_PARAMETER_FILE_H_
#define MOVRA_CONFIG_PARAMETER_FILE_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "config/parameters.h"
#include "config/settings.h"

namespace movra {

// The parameter file being read (`ficpar`) and where the reader stands in it
// between the stages.
struct ParFile {
  std::string name;      // the file name used in messages (`optionfile`)
  File file;             // open from open_parameter_file to close_parameter_file
  int line = 1;          // line number of the next character
  int parlinecount = 0;  // counted lines, as shown in the label error message
  // The echo of a block line has begun on the console / in the log and not
  // ended: a message then starts on a line of its own.
  bool console_line_open = false;
  bool log_line_open = false;
};

// Opens `optionfile` (relative to the working directory) into `pf` and
// creates `filereso` as `ficparo`. Failures print and log "Problem with
// optionfile %s\n" or "Problem with Output resultfile: %s\n" and end at the
// exit prompt.
Status open_parameter_file(const FileNames& names, ParFile& pf, File& ficparo, Sink& out);

// Stage 1: copies the leading comments, reads the header into `s`, echoes it
// with "title=%s datafile=%s lastobs=%d ...\nmodel=%s\n" to the console, the
// "o" file and the log, and copies the following comments. An incomplete
// header, more than 9 states or settings that cannot make a run are
// reported and end at the exit prompt. Every count is bounded before it is
// used: nlstate and ndeath 0..9 each, 2..9 states, maxwav 1..1000, ncovcol
// 0..1000, stepm 1..120 months, mle at most 5, 0 < ftol < 1.
Status read_parameter_header(ParFile& pf, File& ficparo, Sink& out, Settings& s);

// Stage 2: reads the parameter block into `par.p`, the scale block into
// `par.delta` and the covariance block into `par.covmat` (lower triangle
// read, upper filled), with the echoes of each block; sets `par.npar`.
// `ncovmodel` numbers are read per block line. A label whose two digits
// both differ from the expected ones prints "Error in line parameters number
// %d, %1d%1d instead of %1d%1d \n" and returns exit status 1.
Status read_parameter_blocks(const Settings& s, int ncovmodel, ParFile& pf, File& ficparo,
                             Sink& out, Parameters& par);

// Creates the result parameter file `rfileres` as `ficres` and writes its
// first line, "#%s\n" with the version. A file that cannot be created prints
// "Problem writing new parameter file: %s\n" on the console and ends at the
// exit prompt. The estimation and the trailing lines write the rest of it.
Status create_result_parameter_file(const FileNames& names, File& ficres, Sink& out);

// The comment lines before each trailing line, read with the lines and
// echoed with them later in the run.
struct TrailingComments {
  std::vector<std::vector<std::string>> before_line;  // one list per trailing line read
};

// Stage 3: reads the five trailing lines into `s`, adjusts `estepm` (at
// least `stepm`) and the table ages (`bage`, `fage` from `agemin`, `agemax`
// when `fage` <= 2), computes `prevdatebeg` and `prevdateend`, and keeps the
// comments before each line in `comments`; nothing is echoed (a run reads
// the whole file before the data and echoes these lines after the fit,
// with echo_trailing_lines). All five lines must be there and
// complete; a missing or incomplete one is reported with its line and ends
// at the exit prompt. So is a line whose values cannot make tables
// ("file:line: expected ..., found ..."): agemin <= agemax and bage <= fage
// (once adjusted) within 0..150 years, estepm at most 1560 months (130
// years), mov_average 0, 1, 3, 5 or 7, and dates with day 1-31, month 1-12
// and year 1000-3000 (the forecast dates only with prevforecast=1, the
// population dates only with popforecast set). The failure is reported on
// the console and in the log at once.
Status read_trailing_lines(ParFile& pf, Sink& out, Settings& s, TrailingComments* comments);

// The echoes of the trailing lines read into `s`: each line's comments to
// the console and the "o" file, then the line to the "o" file, the result
// parameter file `ficres` (after its heading), the console and the log as
// the line requires.
void echo_trailing_lines(const TrailingComments& comments, const Settings& s, File& ficparo,
                         File& ficres, Sink& out);

// Stage 3 and its echoes at once (for a reader that echoes as it reads).
Status read_trailing_lines(ParFile& pf, File& ficparo, File& ficres, Sink& out, Settings& s);

// Closes the parameter file once the run needs nothing more from it.
void close_parameter_file(ParFile& pf);

// A date day/month/year as a decimal year: (month - 1) / 12 + year + (day - 1) / 365.
double decimal_year(const Date& d);

}  // namespace movra

#endif  // MOVRA_CONFIG_PARAMETER_FILE_H_
