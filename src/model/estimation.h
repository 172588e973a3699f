// The estimation step of a run: the likelihood at the starting values, the
// maximisation, and the report of the parameters, scales and covariance
// matrix into the result parameter file (in the parameter-file block layout,
// so that it can be read back as a parameter file with mle = 0), the console
// and the log.
//
// Parameters are walked in their layout order (config/parameters.h): origin
// i = 1..nlstate, destination j = 1..ns skipping i, coefficient c =
// 1..ncovmodel, which visits p[1..npar] consecutively.
#ifndef MOVRA_MODEL_ESTIMATION_H_
#define MOVRA_MODEL_ESTIMATION_H_

#include <string>

#include "config/file_names.h"
#include "config/settings.h"
#include "model/likelihood.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/clock.h"
#include "numeric/powell.h"
#include "numeric/status.h"
#include "numeric/textio.h"

namespace movra {

// Evaluates funcone at p twice: first with globpr = 0 (console: "First
// Likeli=..." and the parameters), then with globpr = 1 writing the
// contributions file "ilk"+fileres in the working directory (console:
// "Second Likeli=..."), whose link goes to `fichtm`. A contributions file that
// cannot be opened is reported and skipped. A likelihood that is not finite
// at the starting values (funcone, and func when it will be minimised or
// differentiated, mle != 0) is reported naming the first contribution
// concerned; the run then ends through the exit prompt when mle != 0 and goes
// on with a warning when mle = 0. Leaves globpr = 1 and the value in *fretone.
Status likelihood_at_start(Likelihood& lik, const nr::Vector& p, int npar, Workspace& work,
                           const FileNames& names, File& ficlog, File& fichtm, double* fretone);

// Minimises func from p (updated in place) with the direction-set method,
// writing the iterations file "pow"+fileres (reported and skipped when it
// cannot be opened), then reports the number of iterations and -2 log
// likelihood on the console, in the log and in `ficres`. A -2 log-likelihood
// that is not finite at the end is refused: reported, nothing written to
// `ficres`, and the run ends through the exit prompt. `curr_time` is the
// clock of the progress lines (in and out).
Status mlikeli(File& ficres, nr::Vector& p, int npar, const ModelDims& dims, double ftol,
               const Objective& func, const FileNames& names, File& ficlog,
               const TimeVal& start_time, TimeVal& curr_time);

// Writes the run line of the result parameter file (the estimation option
// always as "mle= 0").
void write_run_line(File& ficres, const Settings& s);

// Writes "# Parameters ..." and one line per transition with its
// coefficients to `ficres`, the console and the log.
void write_parameters(File& ficres, File& ficlog, const nr::Vector& p, const ModelDims& dims);

// Writes "# Scales ..." and one line per transition with its scales to
// `ficres`, the console and the log.
void write_scales(File& ficres, File& ficlog, const nr::Vector& delta, const ModelDims& dims);

// Writes the covariance heading and the lower triangle of covmat (one line
// per parameter) to `ficres` and the log, and to the console when `console`.
void write_covariance(File& ficres, File& ficlog, const nr::Matrix& covmat, int npar, bool console);

}  // namespace movra

#endif  // MOVRA_MODEL_ESTIMATION_H_
