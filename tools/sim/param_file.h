// The parameter files movra-sim writes and the true-parameter file it reads.
//
// A parameter file written here is a complete Movra run description: comment
// lines, the two-line header, the parameter block (one line per transition
// i -> j, label "ij", ncovmodel numbers), the scale block of the same shape,
// the lower triangle of the covariance matrix (labels "ijk"), and the five
// trailing lines (ages, prevalence period, pop_based, prevforecast,
// popforecast), then, with a factor, the names block that declares it
// (`covariate=VC name=group levels=0:level0,1:level1,... factor
// reference=0`). Parameters are printed in the shortest decimal form that
// reads back to the same double.
#ifndef MOVRA_TOOLS_SIM_PARAM_FILE_H_
#define MOVRA_TOOLS_SIM_PARAM_FILE_H_

#include <string>
#include <vector>

#include "sim/survey_sim.h"

namespace movra::sim {

// Reads the true parameters from `path`: lines "ij v1 .. vncovmodel" for the
// transitions in parameter order (i = 1..nlstate, j = 1..ns, j != i); lines
// starting with '#' and blank lines are skipped. The file is either the
// block alone (nothing may follow it) or a whole parameter file, such as a
// result parameter file of Movra: its header lines (words key=value) are
// skipped and the reading stops after the parameter block; its header must
// say stepm=1 (the chain moves by months) and agree on nlstate, ndeath and
// `model`. Fills p (npar values) or fails with "file:line: what was
// expected, what was found".
bool read_truth_block(const std::string& path, int nlstate, int ndeath, int ncovmodel,
                      const std::string& model, std::vector<double>* p, std::string* err);

// Returns the starting values for a run with `stepm`: each intercept moved
// to the scale of a stepm-month step (+ log(stepm)) and off the truth, each
// age slope at 0.9 of the truth, model-term coefficients 0.
std::vector<double> starting_values(const SimSetup& setup, int stepm);

// What a parameter file states besides the blocks.
struct ParFile {
  std::string path;      // file to create
  std::string datafile;  // data file name as written in the header
  int mle = 1;
  int stepm = 1;
  std::vector<std::string> comments;  // leading comment lines, each without '#'
};

// Writes the parameter file `pf` for `setup` with parameters `p` (npar
// values) and trailing lines fitted to `sum`. Fails when the file cannot be
// created or written.
bool write_parameter_file(const ParFile& pf, const SimSetup& setup, const SurveySummary& sum,
                          const std::vector<double>& p, std::string* err);

// Returns the shortest decimal text of x that reads back as x.
std::string shortest(double x);

}  // namespace movra::sim

#endif  // MOVRA_TOOLS_SIM_PARAM_FILE_H_
