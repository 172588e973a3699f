// The run's manifest, "manifest.txt" in the result directory: which files of
// the parameter file's directory and the result directory this run wrote, so
// that a folder that mixes the files of several runs says which are this
// run's. No legacy name can be "manifest.txt": every legacy text file of the
// result directory ends in "r", the base name and ".txt", every picture in
// ".png".
//
// The format, one item per line:
//   # Movra run manifest: the files this run completed
//   # bytes name
//   BYTES NAME
// with one BYTES NAME line per file, in the order the run completed them;
// NAME is relative to the parameter file's directory (a file elsewhere keeps
// its absolute path). Every file listed was written under a temporary name
// and renamed onto its name once complete; the pictures drawn by gnuplot are
// listed with their sizes after the check of the pages' pictures.
#ifndef MOVRA_REPORT_RUN_MANIFEST_H_
#define MOVRA_REPORT_RUN_MANIFEST_H_

#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"

namespace movra {

inline constexpr const char* kManifestName = "manifest.txt";

// Writes the manifest `path` listing `files` (absolute paths), named
// relative to `base_dir`; closes it with close_result.
Status write_run_manifest(const std::string& path, const std::vector<WrittenFile>& files,
                          const std::string& base_dir, Sink& out);

}  // namespace movra

#endif  // MOVRA_REPORT_RUN_MANIFEST_H_
