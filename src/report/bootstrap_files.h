// The files of the bootstrap (forecast/bootstrap.h).
//
// csv/bootstrap_replicates.csv, one record per replicate r = 1..B:
//   replicate, status ("ok" or "failed"), reason (empty when ok),
//   iterations (of BFGS), then one column per parameter, named by its label
//   (a12, b12, ...): the estimates of the replicate, empty when it failed.
//
// A part file (--part K/N), CSV records ended by CR LF:
//   movra-bootstrap-part,1
//   run,<16 hex digits>         the fingerprint of the run (see below)
//   replicates,<B>
//   seed,<S>
//   part,<K>,<N>
//   npar,<npar>
//   argument,<text>             one per argument of the run, --part apart
//   replicate,status,reason,iterations,<labels...>
//   <one record per replicate of the share, as in bootstrap_replicates.csv>
//   end,<records>
// The numbers are the shortest texts that read back to the same doubles,
// so a merged run computes from the same bits as a single one. The last
// record tells a complete file from a cut one.
#ifndef MOVRA_REPORT_BOOTSTRAP_FILES_H_
#define MOVRA_REPORT_BOOTSTRAP_FILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "forecast/bootstrap.h"
#include "model/transition.h"

namespace movra {

// Writes csv/bootstrap_replicates.csv from `reps` (in replicate order).
Status write_bootstrap_replicates_csv(const std::vector<Replicate>& reps, const ModelDims& dims,
                                      Sink& out);

// What a part file says of its run.
struct BootstrapPart {
  std::string file;       // where it was read (messages)
  std::uint64_t run = 0;  // the fingerprint
  int replicates = 0;     // B
  std::uint64_t seed = 0;
  int part = 0, parts = 0;  // K of N
  int npar = 0;
  std::vector<std::string> arguments;
  std::vector<Replicate> reps;
};

// Writes the part file `name` (through close_result).
Status write_bootstrap_part(const std::string& name, const BootstrapPart& part,
                            const ModelDims& dims, Sink& out);

// Reads the part file `path` into *part; false with "PATH:LINE: what was
// wrong" in *err.
bool read_bootstrap_part(const std::string& path, BootstrapPart* part, std::string* err);

// The fingerprint of a bootstrap: FNV-1a over the bits of the estimates
// p[1..npar], the individuals' weights, B, the seed and the strata column.
std::uint64_t bootstrap_fingerprint(const double* p, int npar, const double* weight, int imx,
                                    int replicates, std::uint64_t seed, int strata_column);

}  // namespace movra

#endif  // MOVRA_REPORT_BOOTSTRAP_FILES_H_
