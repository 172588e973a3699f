// The result files of the estimation, written from the likelihood and the
// fit record (model/estimation.h):
//   "ilk" + fileres  the contributions file: two heading lines, then one
//                    line per interval of an individual with its probability,
//                    weight, -2 w log P and the running per-state sums;
//   "pow" + fileres  the iterations file: "# Powell", "# iter -2*LL" and the
//                    transition labels p12 p13 ..., then one line per Powell
//                    iteration: number, -2 log L, seconds since the start of
//                    the run, the parameters;
// and the blocks of the result parameter file (rfileres): the iterations
// line, the run line, the parameters, the scales and the covariance matrix,
// in the parameter-file layout so that the file reads back as a parameter
// file with mle = 0.
//
// Both files are created in the working directory (the result directory).
// One that cannot be created is reported ("Problem with resultfile: %s") and
// skipped, and the run goes on; one that cannot be written completely is
// removed, reported, and its failure status returned (base/sink.h).
#ifndef MOVRA_REPORT_FIT_REPORT_H_
#define MOVRA_REPORT_FIT_REPORT_H_

#include <string>

#include "base/sink.h"
#include "base/status.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "config/settings.h"
#include "model/estimation.h"
#include "model/likelihood.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Writes the contributions file into `f`: the two heading lines and one line
// per contribution of the last evaluation of `lik` (its slots lambda, pout
// and qout), with the per-state sums rescaled by gipmx / gsw. Read after
// likelihood_at_start's second evaluation, it gives the lines funcone writes
// when it is handed the file.
void write_contributions(File& f, const Likelihood& lik);

// Creates "ilk" + names.fileres, writes it with write_contributions and
// closes it; then links it from `fichtm`. A file that cannot be created is
// reported on the console and in the log ("Problem with resultfile: %s\n"),
// gets no link, and the run goes on. Returns the status of the close.
Status write_contributions_file(const FileNames& names, const Likelihood& lik, File& fichtm,
                                Sink& out);

// The iterations file "pow" + fileres, written row by row while the
// maximisation runs: hooks() hands it to mlikeli.
class IterationsFile {
 public:
  // Nothing is created before begin(). `out` must outlive the object.
  // `method` names the minimiser on the first heading line ("# Powell").
  IterationsFile(const FileNames& names, const ModelDims& dims, Sink& out,
                 const char* method = "Powell");
  IterationsFile(const IterationsFile&) = delete;
  IterationsFile& operator=(const IterationsFile&) = delete;

  // Creates the file and writes its two heading lines; when it cannot be
  // created, prints "Problem with resultfile: %s\n" on the console and in the
  // log, and the rows are dropped.
  void begin();
  // Writes one row and flushes it, so that the file shows the progress.
  void iteration(int iter, double fret, long total_sec, const nr::Vector& p, int n);
  // Closes the file through close_result.
  [[nodiscard]] Status end();
  // The three calls above as the maximisation's hooks (valid while this lives).
  IterationHooks hooks();

 private:
  std::string name_;
  ModelDims dims_;
  Sink& out_;
  const char* method_;
  File file_;
};

// Writes the iterations line "#Number of iterations = %d, -2 Log likelihood
// = %.12f \n" of a maximised fit to the result parameter file.
void write_iterations_line(File& ficres, const Fit& fit);

// Writes the run line of the result parameter file (the estimation option
// always as "mle= 0").
void write_run_line(File& ficres, const Settings& s);

// Writes "# Parameters ..." and one line per transition with its
// coefficients to `ficres`, the console and the log.
void write_parameters(File& ficres, const nr::Vector& p, const ModelDims& dims, Sink& out);

// Writes "# Scales ..." and one line per transition with its scales to
// `ficres`, the console and the log.
void write_scales(File& ficres, const nr::Vector& delta, const ModelDims& dims, Sink& out);

// Writes the covariance heading and the lower triangle of covmat (one line
// per parameter) to `ficres` and the log, and to the console when `console`.
void write_covariance(File& ficres, const nr::Matrix& covmat, int npar, bool console, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_FIT_REPORT_H_
