// A survey imported from a table of one row per interview (long form), as
// `movra init` reads it, and the files it makes of it: the data file in
// the legacy layout, a complete parameter file and a short report.
//
// Columns by role: the person (`id`), the state at the interview (`state`),
// and when it happened, either as an age in decimal years (`age`) or as a
// date (`date`, with the birth date in `birth`); optionally the death date
// (`death_date`, when the death state's row does not carry it), a whole
// weight (`weight`), and covariates (one value per person). A cell "" or
// "NA" is missing: a missing state is an interview without an observed
// state, a person missing a covariate of the model is left out (counted in
// the report), a missing id, age, date or birth is a fault.
//
// Months are counted as 12 * year + (month - 1). Dates are YYYY-MM-DD,
// YYYY-MM, MM/YYYY or decimal years (1995.5 is July 1995), all kept to the
// month, the resolution of the data file. Age-only data have no calendar:
// every person's first interview is put in January 2000, later interviews
// that many months after it as the ages differ (rounded to the month), and
// the birth that many months before it as the first age; the ages the run
// computes are then those of the data within a month, the time since the
// first interview within half a month, and the dates (the prevalence period, a forecast) count
// from the first interview rather than from a calendar.
//
// Every fault is "FILE:LINE:COLUMN: expected ..., found ..." (COLUMN the
// column's name), or "FILE:LINE: ..." for the table as a whole.
#ifndef MOVRA_DATA_SURVEY_IMPORT_H_
#define MOVRA_DATA_SURVEY_IMPORT_H_

#include <string>
#include <utility>
#include <vector>

#include "config/run_labels.h"
#include "data/csv_table.h"

namespace movra {

struct ImportOptions {
  // Column names; "" guesses from common names (id, state, age, ...).
  std::string id, state, age, date, birth, death_date, weight;
  std::vector<std::string> covariates;  // in the order of V1, V2, ...
  std::vector<std::string> factors;     // covariates dummy-coded
  std::vector<std::pair<std::string, std::string>> references;  // covariate, level
  std::vector<std::string> death_states;  // codes (or names with --states); empty: the largest
  std::vector<std::string> state_names;   // every state, in code order
  std::string model;                      // terms by V number or name; "": every covariate
  int stepm = 1;
  int mle = 1;
  std::string title = "survey";
  std::string datafile = "survey.txt";  // as named in the parameter file
};

inline constexpr int kAgeOnlyFirstInterview = 2000 * 12;  // January 2000

struct ImportedPerson {
  long id = 0;
  int first_line = 0;       // of the table
  std::vector<int> cov;     // the code of each covariate
  int weight = 1;
  int birth = 0;            // month
  int death = -1;           // month, -1 not known to be dead
  std::vector<std::pair<int, int>> waves;  // month, state code of the data file (-1 unknown)
};

struct SurveyImport {
  std::vector<ImportedPerson> people;
  int nlstate = 0, ndeath = 0, maxwav = 0;
  bool age_only = false, weighted = false;
  int interviews = 0;
  int left_out = 0;                 // people without a covariate of the model
  RunLabels labels;                 // states and covariates named
  std::string model;                // in V numbers
  int ncovmodel = 2;                // coefficients per transition
  std::vector<std::string> guesses; // each what was assumed, a line
  std::vector<std::string> notes;   // what was done to the data (people left out, renumbered)
  // Transitions between consecutive interviews of known states, from each
  // live state (1..nlstate) to each state (1..nlstate+ndeath); months at
  // risk from each live state.
  std::vector<std::vector<int>> transitions;
  std::vector<double> months_at_risk;
  int delay_min = 0, delay_max = 0;
  double delay_mean = 0;
  double age_min = 0, age_max = 0;   // at the live interviews, in years
  int first_month = 0, last_month = 0;
};

// Reads the roles of `table` by `opt` into `out`. "" or the fault.
std::string import_survey(const CsvTable& table, const ImportOptions& opt, SurveyImport* out);

// The data file: one line per person, padded to maxwav waves with "99/9999 -1".
std::string data_file_text(const SurveyImport& s);

// A runnable parameter file: header, starting values from the crude rates,
// scales, a zero covariance block, the five trailing lines from the ages
// and dates of the data, and the names block.
std::string parameter_file_text(const SurveyImport& s, const ImportOptions& opt);

// People, interviews, states, delays and the transitions table.
std::string import_report(const SurveyImport& s);

}  // namespace movra

#endif  // MOVRA_DATA_SURVEY_IMPORT_H_
