// The replicates of a bootstrap shared among the ranks of an MPI run.
//
// Built with -DMOVRA_MPI=ON and started by mpirun with N > 1 processes,
// every rank runs the same run up to the bootstrap: rank 0 in the
// parameter file's directory, as a run without MPI; each other rank
// ("worker") in a private temporary directory holding links to the files
// beside the parameter file, its console into that directory's
// worker.out, so that nothing it writes meets rank 0's files (and without
// the simulation intervals and the goodness of fit's simulations, which it
// would drop). Rank r fits
// the share r + 1 of N (forecast/bootstrap.h: part_range) and sends it to
// rank 0 with the fingerprint of its run; a worker whose run ends before
// the bootstrap sends its exit status instead. Rank 0 checks that every
// share came from the same run, joins them in replicate order and alone
// writes the results; a failing rank fails the run with its message, and
// rank 0, when its own run ends before the gathering, takes the workers'
// messages and ends with its own status. Without MPI (or with one process) every replicate is
// fitted here.
#ifndef MOVRA_DRIVER_MPI_SHARE_H_
#define MOVRA_DRIVER_MPI_SHARE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"
#include "driver/options.h"
#include "forecast/bootstrap.h"

namespace movra {

// How the sharing ended for this process.
enum class ShareOutcome {
  kJoined,  // every replicate is in *reps (rank 0, or no MPI)
  kSent,    // a worker that sent its share: its run ends there, status 0
  kFailed,  // a rank failed or the shares are of different runs: *why says which
};

// Fits the replicates of `req` (all, or this rank's share) under the model
// of `in` and, on rank 0, gathers every share into *reps; under MPI each
// rank computes the derived figures of its share (replicate_figures) too.
// `run` is the fingerprint of this run.
ShareOutcome shared_replicates(const Survey& survey, const DerivedInputs& in,
                               const Parameters& params, const ParameterMap& map,
                               const BootstrapRequest& req, std::uint64_t run,
                               std::vector<Replicate>* reps, std::string* why);

// The start of an MPI process (nothing without MPI): initialises MPI; on a
// worker rank prepares its temporary directory and rewrites the parameter
// file argument of `options` into it, and sends the console to its
// worker.out (*console). Returns false (message on stderr) when that fails.
bool mpi_begin(int* argc, char*** argv, RunOptions& options, std::FILE** console);

// The end of an MPI process: a worker that did not send its share sends its
// exit status; rank 0 whose run ended before the gathering takes the
// workers' messages. Removes a worker's directory and finalises MPI. Returns the
// status the process ends with.
ExitStatus mpi_end(ExitStatus rc);

}  // namespace movra

#endif  // MOVRA_DRIVER_MPI_SHARE_H_
