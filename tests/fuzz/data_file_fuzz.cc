// Fuzz harness of the data-file reader with the checks that follow it: the
// input is a data file of one covariate and four waves (the layout of the
// bundled example), read and checked the way a run does (the lines, the
// product columns, the ages and their checks, the wave intervals, the
// covariate coding). Whatever the input, the steps must end with a Status,
// never with a crash, a leak, an undefined operation or an unbounded amount
// of memory or time.
#include <cstddef>
#include <cstdint>

#include "config/covariates.h"
#include "config/model_formula.h"
#include "config/settings.h"
#include "data/ages.h"
#include "data/covariate_coding.h"
#include "data/data_file.h"
#include "data/survey.h"
#include "data/wave_intervals.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movra;
  fuzz::scratch_dir();
  fuzz::write_input("fuzz.txt", data, size);
  Settings s;
  s.datafile = "fuzz.txt";
  s.lastobs = 100000;
  s.firstpass = 1;
  s.lastpass = 4;
  s.stepm = 12;
  s.ncovcol = 1;
  s.nlstate = 2;
  s.ndeath = 1;
  s.maxwav = 4;
  s.mle = 1;
  s.model = "V1";
  s.model_read = true;
  Sink out = fuzz::quiet_sink();
  CovTables cov;
  Survey survey;
  count_model_terms(s, cov.terms);
  Status r = read_data_file(s, &survey, out);
  if (r.is_ok()) r = parse_model(s, cov, out);
  if (r.is_ok()) r = fill_product_columns(s, cov.terms, &survey, out);
  if (r.is_ok()) {
    recode_unknown_dates(s, &survey, out);
    r = compute_ages_and_check(s, &survey, out);
  }
  if (r.is_ok()) r = concatwav(s, &survey, out);
  if (r.is_ok()) {
    recode_deaths_without_year(s, &survey);
    r = code_covariates(s, survey, cov.terms, &cov.coding, out);
  }
  // The same survey with V1 a factor of three levels: its indicator columns
  // and the coding of its levels.
  if (r.is_ok()) {
    RunLabels labels;
    CovariateInfo v1;
    v1.column = 1;
    v1.name = "f";
    v1.levels = {{0, "a"}, {1, "b"}, {2, "c"}};
    v1.factor = true;
    labels.covariates = {v1};
    CovTables fcov;
    r = parse_model(s, labels, fcov, out);
    if (r.is_ok()) r = fill_factor_columns(s, fcov.terms, &survey, out);
    if (r.is_ok()) r = code_covariates(s, survey, fcov.terms, &fcov.coding, out);
  }
  return 0;
}
