// The names a run carries beside its numbers: the names of the states, of the
// covariates and of their levels, and which covariates are factors.
//
// They are read from optional lines after the legacy content of the
// parameter file (after the five trailing lines), one key a line:
//
//   states=healthy,ill,dead
//   covariate=V1 name=sex levels=0:male,1:female
//   covariate=V2 name=pdiag levels=0:IHD,1:IDC,2:Other factor reference=0
//
// Blank lines and comment lines ('#' first) are skipped. Lines before the
// first `states=` or `covariate=` line are ignored, as they always were;
// from there on every line must be one of the two keys. Items are separated
// by blanks; a name or label holding blanks, commas, colons, '=' or quotes
// is written in double quotes, a quote inside doubled:
//   covariate=V3 name="smoking status" levels=0:never,1:"former, quit"
// `levels=`, `factor` and `reference=` are optional; `reference=` needs
// `factor` and, with `levels=`, one of their codes. Each V number and each
// key at most once; codes 0 or more; names, codes and labels distinct; as
// many state names
// as nlstate + ndeath.
//
// A parameter file without them runs exactly as before: every field then
// keeps its empty default and the outputs name things by number (`V1`,
// states `1,2,...`). `--states` on the command line overrides `states=`.
#ifndef MOVRA_CONFIG_RUN_LABELS_H_
#define MOVRA_CONFIG_RUN_LABELS_H_

#include <string>
#include <utility>
#include <vector>

#include "config/parameter_file.h"
#include "base/sink.h"
#include "base/status.h"

namespace movra {

// One covariate column of the data file (V1..Vncovcol).
struct CovariateInfo {
  int column = 0;      // 1..ncovcol: the V number
  std::string name;    // "" when unknown: shown as V<column>
  // code in the data file -> label, in increasing code order; empty when
  // unknown (the codes are then shown as numbers).
  std::vector<std::pair<int, std::string>> levels;
  // A factor is dummy-coded: one coefficient per level other than the
  // reference. A covariate that is not a factor enters as its code (the
  // legacy coding, for 0/1 covariates).
  bool factor = false;
  int reference = -1;  // the reference code; -1: the smallest code seen
};

struct RunLabels {
  std::vector<std::string> states;           // live states, then death states; empty: by number
  std::vector<CovariateInfo> covariates;     // only the covariates the file names, by column
};

// What the block may hold: the number of states (nlstate + ndeath) and of
// covariate columns (ncovcol) of the header.
struct LabelLimits {
  int nstates = 0;
  int ncovcol = 0;
};

// Parses the lines of `text` (the rest of a parameter file; its first line is
// line `first_line` of `file`) into `labels`. Returns "" or the first fault,
// "FILE:LINE: expected ..., found ...". A line longer than 1 MiB is a fault.
std::string parse_run_labels(const std::string& text, const std::string& file, int first_line,
                             const LabelLimits& limits, RunLabels* labels);

// Reads the rest of the parameter file after its trailing lines into
// `labels` (left empty when there is no block). A fault is printed on the
// console and in the log, and ends at the exit prompt.
Status read_run_labels(ParFile& pf, const LabelLimits& limits, Sink& out, RunLabels* labels);

// Reads the names block ahead, from the reading position of `pf` to the end
// of the file, into `labels`, and puts the reading position back: the
// factors of the block set the number of parameters of every line of the
// blocks that follow the header. The legacy lines before the block are
// skipped as read_run_labels skips them, and a fault is reported as there
// (console and log, exit prompt), with its line. A file that cannot be read
// ahead (not seekable) leaves `labels` empty.
Status read_run_labels_ahead(ParFile& pf, const LabelLimits& limits, Sink& out, RunLabels* labels);

// The block as lines the reader accepts (each ending in '\n'), names quoted
// where they need it; "" for labels without names.
std::string format_run_labels(const RunLabels& labels);

// The covariate of column `column`, or nullptr when the labels name none.
const CovariateInfo* find_covariate(const RunLabels& labels, int column);

// The name of covariate column `column`: its name, else "V<column>".
std::string covariate_name(const RunLabels& labels, int column);

// The label of code `code` of covariate column `column`: its label, else the
// code as a number.
std::string level_label(const RunLabels& labels, int column, int code);

// A model term with the names: each factor "V<n>" of `term` becomes the
// covariate's name and each "V<n>=<code>" (the dummy of a level)
// "<name>=<label>"; "age" and the covariates without a name stay as they
// are: "V1*age" -> "sex*age", "V2=1" -> "pdiag=IDC".
std::string name_term(const RunLabels& labels, const std::string& term);

// `text` with every covariate and level written "V<n>" or "V<n>=<code>" (a
// token not inside a longer word) named as name_term names it: "never
// observed with V2=1" -> "never observed with pdiag=IDC".
std::string name_covariates_in_text(const RunLabels& labels, const std::string& text);

}  // namespace movra

#endif  // MOVRA_CONFIG_RUN_LABELS_H_
