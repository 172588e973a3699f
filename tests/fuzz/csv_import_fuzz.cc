// Fuzz harness of `movra init`'s reading: the input is a CSV table, read
// (made long first when it is in the wide form) and imported with the roles
// guessed from the header and the columns after the first three as
// covariates (two at most), then turned into the data file, the parameter
// file and the report. Whatever the input, the import
// must end with "" or a fault, never with a crash, a leak, an undefined
// operation or an unbounded amount of memory or time; and the names block of
// every parameter file written must read back as it was written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "config/run_labels.h"
#include "data/csv_table.h"
#include "data/survey_import.h"
#include "data/wide_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CsvTable t;
  if (!parse_csv(text, "fuzz.csv", &t).empty()) return 0;
  // The wide form, as movra init finds it: numbered state columns, no plain one.
  if (csv_column(t, "state") < 0 && !wave_columns(t, "state").empty()) {
    CsvTable long_table;
    if (!wide_to_long(t, "state", "age", &long_table).empty()) return 0;
    t = std::move(long_table);
  }
  for (int ncov = 0; ncov <= 2; ++ncov) {
    ImportOptions opt;
    for (std::size_t k = 3; k < t.header.size() && static_cast<int>(opt.covariates.size()) < ncov;
         ++k)
      opt.covariates.push_back(t.header[k]);
    SurveyImport s;
    if (!import_survey(t, opt, &s).empty()) continue;
    const std::string par = parameter_file_text(s, opt);
    (void)data_file_text(s);
    (void)import_report(s);
    RunLabels back;
    const LabelLimits limits{s.nlstate + s.ndeath, static_cast<int>(s.labels.covariates.size())};
    if (!parse_run_labels(par, "fuzz.par", 1, limits, &back).empty() ||
        format_run_labels(back) != format_run_labels(s.labels))
      std::abort();  // a names block that does not read back
  }
  return 0;
}
