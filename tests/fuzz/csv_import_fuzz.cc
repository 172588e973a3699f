// Fuzz harness of the import of a survey table (movra init): the input is a
// CSV file, parsed, then imported with the columns guessed from their
// names and every column named sex, pdiag, group or V1..V3 taken as a
// covariate, then written as a data file and a parameter file. Whatever the
// table, each step must end with "" or one fault, never with a crash, a
// leak, an undefined operation or unbounded memory or time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/csv_table.h"
#include "data/survey_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movra;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CsvTable table;
  if (!parse_csv(text, "fuzz.csv", &table).empty()) return 0;
  ImportOptions opt;
  for (const char* c : {"sex", "pdiag", "group", "V1", "V2", "V3"})
    if (csv_column(table, c) >= 0) opt.covariates.push_back(c);
  SurveyImport s;
  if (!import_survey(table, opt, &s).empty()) return 0;
  const std::string d = data_file_text(s);
  const std::string p = parameter_file_text(s, opt);
  const std::string r = import_report(s);
  return d.empty() && p.empty() && r.empty() ? 1 : 0;
}
