// The bootstrap of a run (--bootstrap B, forecast/bootstrap.h) and the
// joining of its parts (`movra merge-bootstrap PARTS...`).
//
// The replicates are fitted in one of three ways, each giving the same
// bits: all on this process's threads; a share K of N (--part K/N), written
// to the part file bootstrap-part-K-of-N.csv in the result directory, after
// which the run ends; or read from the part files that merge-bootstrap
// checked (RunOptions::merge). With an MPI build run under mpirun, the
// ranks share the replicates (driver/mpi_share.h).
#ifndef MOVRA_DRIVER_BOOTSTRAP_STEP_H_
#define MOVRA_DRIVER_BOOTSTRAP_STEP_H_

#include <cstdio>
#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "driver/options.h"
#include "driver/steps.h"
#include "model/estimation.h"

namespace movra {

// The covariate column named by `name`: "V<n>" with 1 <= n <= ncovcol, or
// a covariate's name in the names block; 0 when none is.
int strata_column(const std::string& name, int ncovcol, const RunLabels& labels);

// Fits the replicates of options.bootstrap (or reads them from
// options.merge), computes their intervals into derived.boot and writes
// csv/bootstrap_replicates.csv; the console says how many replicates, how
// many failed and which. With --part writes the part file and ends the run
// (status 0). Ends the run through the exit prompt when --strata names no
// column, and with the failure status when the parts of a merge are of
// another run. Does nothing without --bootstrap or without estimates.
Status bootstrap_step(const RunOptions& options, const Inputs& inputs, const Model& model,
                      const ObservedPrevalence& period, double dateintmean, const Fit& fit,
                      Derived& derived, Sink& out);

// `movra merge-bootstrap PARTS...`: reads the part files, checks that they
// belong to one run (the same fingerprint, B, seed, N and arguments, each
// share 1..N once with its replicates) and reruns that run, in the current
// directory, with the replicates of the parts. A fault is one line on `err`
// naming the file (a part missing: its number; a part twice: both files);
// the run's console goes to `out`. Returns the run's exit status, kUsage
// for a fault of the parts.
ExitStatus merge_bootstrap_main(const std::vector<std::string>& args, std::FILE* out,
                                std::FILE* err);

}  // namespace movra

#endif  // MOVRA_DRIVER_BOOTSTRAP_STEP_H_
