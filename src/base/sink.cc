#include "base/sink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace movra {

namespace {

// The text on the console when `show`, then in the log when `log` is open
// and `to_log`.
void print(Sink& s, bool show, bool to_log, const char* fmt, std::va_list ap) {
  std::va_list ap2;
  va_copy(ap2, ap);
  if (show) vfpf(s.console, kMissingToken, fmt, ap);
  if (to_log && s.log.is_open()) vfpf(s.log.get(), s.log.token(), fmt, ap2);
  va_end(ap2);
}

}  // namespace

int Sink::progress(const char* fmt, ...) {
  if (quiet) return 0;
  std::va_list ap;
  va_start(ap, fmt);
  const int n = vfpf(console, kMissingToken, fmt, ap);
  va_end(ap);
  return n;
}

void Sink::progress_and_log(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  print(*this, !quiet, true, fmt, ap);
  va_end(ap);
}

void Sink::vprogress_and_log(const char* fmt, std::va_list ap) {
  print(*this, !quiet, true, fmt, ap);
}

int Sink::alert(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  const int n = vfpf(console, kMissingToken, fmt, ap);
  va_end(ap);
  return n;
}

void Sink::alert_and_log(const char* fmt, ...) {
  std::va_list ap;
  va_start(ap, fmt);
  print(*this, true, true, fmt, ap);
  va_end(ap);
}

void Sink::flush() {
  std::fflush(console);
  log.flush();
}

Status close_result(File& f, Sink& out) {
  if (!f.is_open()) return Status::ok();
  const std::string name = f.name();
  errno = 0;
  const std::string path = f.written_path().empty() ? name : f.written_path();
  if (f.close()) {
    struct stat done;
    if (!f.path().empty() && stat(f.path().c_str(), &done) == 0)
      out.written.push_back({f.path(), static_cast<long long>(done.st_size)});
    return Status::ok();
  }
  const int err = errno;
  // Only a file (or a link to one) is removed: a result name may also be a
  // device such as /dev/full, which must stay.
  struct stat sb;
  if (lstat(path.c_str(), &sb) == 0 && (S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)))
    std::remove(path.c_str());
  out.alert_and_log("Problem writing result file %s: %s; the incomplete file was removed\n",
                    name.c_str(), err != 0 ? std::strerror(err) : "write error");
  return Status::exit(ExitStatus::kFailure);
}

}  // namespace movra
