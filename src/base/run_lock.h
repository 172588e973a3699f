// The lock on a result set: two runs of one parameter file in one folder
// would write the same temporary and result names, each failing the other.
//
// The lock is an advisory lock (flock(2)) on the file ".NAME.lock" beside
// the parameter file NAME.par, taken before the result directory is made
// and held until the run ends, when the file is removed (by the interrupt
// handler too, for a run stopped by a signal). A run killed by
// SIGKILL leaves the file, but not the lock: the kernel drops it with the
// process, and the next run takes it over.
//
// Taking the lock checks, once it holds it, that the file it locked is still
// the one under the name (an ending run may have removed it in between), so
// that two runs never hold locks on two different files of the same name.
#ifndef MOVRA_BASE_RUN_LOCK_H_
#define MOVRA_BASE_RUN_LOCK_H_

#include <string>

namespace movra {

struct RunLock {
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  RunLock(RunLock&& o) noexcept;
  RunLock& operator=(RunLock&& o) noexcept;
  ~RunLock();  // removes the file and releases the lock

  int fd = -1;
  int slot = -1;  // its entry in the interrupt table (partial_files.h)
  std::string path;
};

enum class LockResult { kTaken, kHeldByAnother, kFailed };

// Takes the lock on `path` into `*lock`. kHeldByAnother when another process
// holds it; kFailed (errno's text in `*err`) when the file cannot be made.
LockResult take_run_lock(const std::string& path, RunLock* lock, std::string* err);

}  // namespace movra

#endif  // MOVRA_BASE_RUN_LOCK_H_
