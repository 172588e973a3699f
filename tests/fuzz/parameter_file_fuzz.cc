// Fuzz harness of the parameter-file reader with the model parser: the
// input is a whole parameter file, read the way a run reads it (the header,
// the names block read ahead, the numeric blocks, the model formula with its
// factors, the trailing lines, the names block). Whatever the
// input, the reader must end with a Status, never with a crash, a leak, an
// undefined operation or an unbounded amount of memory or time.
#include <cstddef>
#include <cstdint>

#include "config/covariates.h"
#include "config/file_names.h"
#include "config/model_formula.h"
#include "config/parameter_file.h"
#include "config/parameters.h"
#include "config/run_labels.h"
#include "config/settings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace movra;
  const std::string& dir = fuzz::scratch_dir();
  fuzz::write_input("fuzz.par", data, size);
  FileNames names;
  if (split_names(dir + "/fuzz.par", dir, &names) != SplitStatus::kOk) return 0;
  Sink out = fuzz::quiet_sink();
  ParFile pf;
  File ficparo, ficres;
  Settings s;
  CovTables cov;
  Parameters par;
  RunLabels labels;
  Status r = open_parameter_file(names, pf, ficparo, out);
  if (r.is_ok()) r = read_parameter_header(pf, ficparo, out, s);
  const LabelLimits limits{s.nlstate + s.ndeath, s.ncovcol};
  if (r.is_ok()) r = read_run_labels_ahead(pf, limits, out, &labels);
  if (r.is_ok()) r = count_model_terms(s, labels, cov.terms, out);
  if (r.is_ok()) r = read_parameter_blocks(s, cov.terms.ncovmodel, pf, ficparo, out, par);
  if (r.is_ok()) r = create_result_parameter_file(names, ficres, out);
  if (r.is_ok()) r = parse_model(s, labels, cov, out);
  if (r.is_ok()) r = read_trailing_lines(pf, ficparo, ficres, out, s);
  if (r.is_ok()) r = read_run_labels(pf, limits, out, &labels);
  close_parameter_file(pf);
  return 0;
}
