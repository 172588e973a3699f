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
// A parameter file without them runs exactly as before: every field then
// keeps its empty default and the outputs name things by number (`V1`,
// states `1,2,...`). `--states` on the command line overrides `states=`.
#ifndef MOVRA_CONFIG_RUN_LABELS_H_
#define MOVRA_CONFIG_RUN_LABELS_H_

#include <string>
#include <utility>
#include <vector>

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

}  // namespace movra

#endif  // MOVRA_CONFIG_RUN_LABELS_H_
