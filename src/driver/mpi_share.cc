/*
 * Without MOVRA_MPI, runs the whole bootstrap in this process and makes the start and end hooks do
 * nothing; with it, the included mpi_share_mpi.inc takes their place.
 */
#include "driver/mpi_share.h"

#ifdef MOVRA_MPI
#include <mpi.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#endif

namespace movra {

#ifndef MOVRA_MPI

// The range from 0 to req.replicates is the full set, so there are no shares to compare and the
// fingerprint and the reason stay unused.
ShareOutcome shared_replicates(const Survey& survey, const DerivedInputs& in,
                               const Parameters& params, const ParameterMap& map,
                               const BootstrapRequest& req, std::uint64_t /*run*/,
                               std::vector<Replicate>* reps, std::string* /*why*/) {
  *reps = bootstrap_replicates(survey, in.cov, in.dims, params, map, req, 0, req.replicates);
  return ShareOutcome::kJoined;
}

bool mpi_begin(int*, char***, RunOptions&, std::FILE**) { return true; }

ExitStatus mpi_end(ExitStatus rc) { return rc; }

#else
#include "driver/mpi_share_mpi.inc"
#endif

}  // namespace movra
