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
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "forecast/bootstrap.h"
#include "forecast/prevalence_forecast.h"
#include "forecast/simulation_intervals.h"
#include "indicators/expectancies.h"
#include "indicators/goodness_of_fit.h"
#include "indicators/observed_prevalence.h"
#include "indicators/observed_transitions.h"
#include "indicators/one_step_probabilities.h"
#include "indicators/prevalence_fit.h"
#include "indicators/stable_prevalence_variance.h"
#include "model/estimates_table.h"
#include "model/estimation.h"
#include "model/transition.h"

namespace movra {

// What the page shows. A table pointer left null (or an empty table) leaves
// its section with a sentence saying that it was not computed.
struct SummaryData {
  const Settings* settings = nullptr;
  const FileNames* names = nullptr;
  const ModelDims* dims = nullptr;
  const CovTables* cov = nullptr;
  const Fit* fit = nullptr;
  const EstimatesTable* estimates = nullptr;  // the rows of `fit` (model/estimates_table.h)
  const GoodnessOfFit* gof = nullptr;  // observed against expected transitions (mle > 0)
  std::string version;                 // the program's version line
  std::string options;                 // the command-line options of the run, empty when none
  std::string date;                    // the start of the run, as printed in the log
  // The names of the states 1..ns at s - 1 (--states); a state without a
  // name, or named by its number only, is "state s" (live) or "death".
  std::vector<std::string> state_names;
  // The data.
  int individuals = 0;
  double age_min = 0, age_max = 0;   // observed ages
  int delay_min = 0, delay_max = 0;  // months between two waves
  double delay_mean = 0;
  const ObservedTransitions* transitions = nullptr;  // the intervals between usable waves
  // The derived tables.
  const ObservedPrevalence* period = nullptr;
  const StablePrevalenceVarianceTable* vpl = nullptr;
  const std::vector<HealthExpectancies>* health = nullptr;      // combination k at k - 1
  const std::vector<TotalExpectancies>* total = nullptr;        // combination k at k - 1
  const std::vector<ExpectancyVariances>* mortality = nullptr;  // combination k at k - 1
  const OneStepProbabilities* onestep = nullptr;
  // The largest standardised difference of the observed from the stable
  // prevalence, shown with the prevalence charts.
  const PrevalenceDifference* prevalence_fit = nullptr;
  // The prevalence forecast; null when the run asked for none (its section
  // is then left out).
  const PrevalenceForecast* forecast = nullptr;
  // The simulation intervals (--draws); null or without draws: none shown.
  const SimulationIntervals* sim = nullptr;
  // The bootstrap intervals (--bootstrap); null or without replicates: none
  // shown.
  const BootstrapIntervals* boot = nullptr;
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
