/*
 * Lists the files it is given with their sizes in bytes, shortens the names that lie under the
 * base directory, and returns the status of closing the list.
 */
#include "report/run_manifest.h"

#include "base/textio.h"

namespace movra {

Status write_run_manifest(const std::string& path, const std::vector<WrittenFile>& files,
                          const std::string& base_dir, Sink& out) {
  File f(path, "w");
  if (!f.is_open()) {
    out.alert_and_log("Problem with resultfile: %s\n", path.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  f.pf("# Movra run manifest: the files this run completed\n# bytes name\n");
  // The closing slash keeps "/a/b" from matching "/a/bc/x". An empty base stays empty, and every
  // path is then written in full.
  const std::string prefix = base_dir.empty() || base_dir.back() == '/' ? base_dir : base_dir + "/";
  for (const WrittenFile& w : files) {
    const bool inside = !prefix.empty() && w.path.compare(0, prefix.size(), prefix) == 0;
    f.pf("%lld %s\n", w.bytes, inside ? w.path.c_str() + prefix.size() : w.path.c_str());
  }
  return close_result(f, out);
}

}  // namespace movra
