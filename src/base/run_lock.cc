#include "base/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/partial_files.h"

namespace movra {

RunLock::RunLock(RunLock&& o) noexcept
    : fd(std::exchange(o.fd, -1)), slot(std::exchange(o.slot, -1)), path(std::move(o.path)) {}

RunLock& RunLock::operator=(RunLock&& o) noexcept {
  if (this != &o) {
    RunLock gone(std::move(*this));
    fd = std::exchange(o.fd, -1);
    slot = std::exchange(o.slot, -1);
    path = std::move(o.path);
  }
  return *this;
}

RunLock::~RunLock() {
  if (fd < 0) return;
  // Removed while still locked: a run waiting for this file then finds it
  // gone and makes a new one (see take_run_lock).
  untrack_partial(slot);
  unlink(path.c_str());
  close(fd);
}

LockResult take_run_lock(const std::string& path, RunLock* lock, std::string* err) {
  // A few rounds: each lost one is a run that ended between our open and
  // our lock, which removes the file.
  for (int round = 0; round < 16; ++round) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      *err = path + ": " + std::strerror(errno);
      return LockResult::kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      close(fd);
      if (e == EWOULDBLOCK) return LockResult::kHeldByAnother;
      *err = path + ": " + std::strerror(e);
      return LockResult::kFailed;
    }
    struct stat held {
    }, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      *lock = RunLock{};
      lock->fd = fd;
      lock->path = path;
      // An interrupted run removes it too (SIGKILL leaves it, unlocked).
      lock->slot = remove_on_interrupt(path);
      return LockResult::kTaken;
    }
    close(fd);
  }
  *err = path + ": the lock file keeps changing";
  return LockResult::kFailed;
}

}  // namespace movra
