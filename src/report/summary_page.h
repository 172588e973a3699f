// The summary page: one self-contained HTML5 file ("run1-summary.html" for
// "run1.par", beside the legacy pages) that an analyst reads first. It
// holds the run, the data, the fit (the table of the estimates with their
// standard errors, 95 % intervals and odds ratios, -2 log L, AIC and the
// verdicts), the stable prevalence by age with its 95 % band against the
// observed prevalence, the health expectancies (a table at ages in steps
// of 10 and a stacked chart), the total mortality by age, and the one-step probabilities by age
// with their 95 % bands, each section opened by a plain sentence and linked to its tidy table (csv/
// of the result directory).
//
// The key results come first: for the ages of `report_ages`, a
// dot-and-whisker chart of the total expectancy and the years in each state
// (population-based) with one row per covariate group and age, and beside it
// a compact table with the groups as columns, also giving the total from
// each starting state. The per-group details (expectancy tables,
// prevalences, one-step probabilities, forecasts) fold, closed by default
// when there are more than two groups. The charts scale to their box, the
// small multiples reflow from one per row on a phone to four on a wide
// screen, a wide table scrolls in its own box, and a print stylesheet gives
// A4 pages with whole charts, the details open and no navigation.
//
// The markup and the prose are the mustache template
// src/report/summary_page.mustache (compiled in, report/summary_page_template.h):
// the page is that template rendered with the records below turned into
// plain values (texts escaped as HTML by the template, numbers formatted
// here) and the charts of report/svg.h; a change of wording is a change of
// the template.
//
// The page makes no external request and needs no script to be read: the
// charts are inline SVG from report/svg.h. With several covariate groups a
// small inline script shows a row of checkboxes that hide or show each
// group's charts and tables (elements marked data-group="k"); without the
// script the row stays hidden and every group shows. Every text that comes from the parameter
// file or the data is escaped. A number that is not finite is shown as an
// em dash, never as "NaN".
#ifndef MOVRA_REPORT_SUMMARY_PAGE_H_
#define MOVRA_REPORT_SUMMARY_PAGE_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "config/file_names.h"
#include "model/estimation.h"
#include "model/fitted_model.h"
#include "report/run_records.h"

namespace movra {

// What the page shows: the records of the run (report/run_records.h), read
// as they stand at its end, and the run's own facts. A table the run did not
// compute is empty and its section says so in a sentence; the forecast's
// section is there only when the run asked for one (prevforecast=1), the
// simulation and bootstrap intervals only when draws or replicates were made.
struct SummaryData {
  SummaryData(const Inputs& in, const Model& m, const Observed& obs, const Fit& f,
              const Derived& der)
      : inputs(in), model(m), observed(obs), fit(f), derived(der) {}

  const Inputs& inputs;      // the settings, the names and the survey (its counts and ranges)
  const Model& model;        // the dimensions and the covariate tables
  const Observed& observed;  // the intervals between usable waves
  const Fit& fit;            // with its derived figures (set_information_criteria)
  const Derived& derived;    // the estimates table and the derived tables
  std::string version;       // the program's version line
  std::string options;       // the command-line options of the run, empty when none
  std::string date;          // the start of the run, as printed in the log
  // The names of the states 1..ns at s - 1 (--states); a state without a
  // name, or named by its number only, is "state s" (live) or "death".
  std::vector<std::string> state_names;
  // The ages of the key results (--report-ages), in the order given.
  std::vector<int> report_ages = {50, 65, 80};
};

// The page's file name for the names of a run: optionfilefiname +
// "-summary.html".
std::string summary_page_name(const FileNames& names);

// Returns the whole page; empty only when the compiled-in template does not
// parse.
std::string summary_page_html(const SummaryData& d);

// Writes the page to `path`. A page that cannot be rendered ("Problem with
// the summary page PATH: its template could not be read") or a file that
// cannot be created ("...: it cannot be created (reason)") is reported on
// the console and in the log and gives the failure status, as does a file
// that cannot be written completely, which is removed.
Status write_summary_page(const std::string& path, const SummaryData& d, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_SUMMARY_PAGE_H_
