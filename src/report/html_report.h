// The HTML report (base name + ".htm", handle fichtm) and its covariance page
// (base name + "-cov.htm", handle fichtmcov), in the parameter file's
// directory.
//
// The pages are written piece by piece in the order of the run: the headers
// when they are opened, the observation summary, the items other steps
// append, the lists of result files and graphs, and the closing time line.
// They start with "<body>" and are never closed with an end tag. Links and
// pictures are relative to the pages' directory: result files are
// B/X R (subdirf2(R, X)), pictures B/X B followed by numbers and ".png"
// (subdirf2(B, X)), with B the base name and R = "r" B ".txt".
#ifndef MOVRA_REPORT_HTML_REPORT_H_
#define MOVRA_REPORT_HTML_REPORT_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "model/hessian.h"
#include "model/transition.h"

namespace movra {

// Copies `text` with the characters that HTML gives a meaning replaced by
// their entities: & &amp; < &lt; > &gt; " &quot; ' &#39;. Every text of the
// pages that comes from the input (title, data file, model, names built from
// the parameter file's name) goes through it, in text and in attributes.
std::string html_escape(const std::string& text);

// The pictures the page text `page` names: the value of every
// `<img src="...">`, with the entities of html_escape decoded, in the order
// of the page and each once. The names are relative to the pages'
// directory, as the pages link them; the end of the run checks that gnuplot
// drew each of them.
std::vector<std::string> page_pictures(const std::string& page);

// Creates `names.optionfilehtm` into `fichtm`, then `names.optionfilehtmcov`
// into `fichtmcov`, in the working directory and writes both headers;
// `startstamp` is the start date text, ending with a newline. A page that
// cannot be created prints "Problem with %s \n" on the console of `out` and
// ends the run with ExitStatus::kFailure.
Status open_html_report(File& fichtm, File& fichtmcov, const FileNames& names, const Settings& s,
                        const std::string& startstamp, Sink& out);

// Writes the page headers into open streams (used by open_html_report).
void write_html_headers(File& fichtm, File& fichtmcov, const FileNames& names, const Settings& s,
                        const std::string& startstamp);

// Appends "\n" and the summary of the observations: `imx` individuals, the
// youngest and oldest ages found in the data, and the smallest, largest and
// mean interval between two waves in months.
void write_observation_summary(File& fichtm, int imx, double agemin_obs, double agemax_obs,
                               int jmin, int jmax, double jmean);

// Appends, when `h` says that the standard errors are not valid, a
// paragraph beginning "The standard errors are missing" that names the
// parameters without a variance and those the data do not determine, and
// says that every standard error and interval of the tables is missing
// (NaNq) or not sound. Writes nothing for a valid covariance or mle=0.
void write_covariance_note(File& fichtm, const HessianVerdict& h, const ModelDims& dims);

// Appends the lists of result files and graphs: first-order results and
// their graphs for every combination, second-order results and the
// prevalence graphs for every combination. Reads stepm, estepm, nlstate and
// the prevalence period of `s`, and the combinations of `cov`. Flushes.
void printinghtml(File& fichtm, const FileNames& names, const Settings& s, const CovTables& cov);

// Appends the closing line with the start and end date texts.
void write_html_time_line(File& fichtm, const std::string& startstamp, const std::string& endstamp);

}  // namespace movra

#endif  // MOVRA_REPORT_HTML_REPORT_H_
