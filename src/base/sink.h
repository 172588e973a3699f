// Where the messages of a run go: the console and the log.
//
// Every progress line, warning and error a step prints goes through a Sink,
// never straight to standard output, so that a test can give the step a
// Sink that writes into memory and read what it said. The console uses the
// missing-value token "NaNq", the log "NaNQ" (see textio.h).
//
// The one checked close of a result file is here too: a result file that
// could not be written completely is removed and the failure is reported
// through the sink, so that a half-written file never passes for a result.
#ifndef MOVRA_BASE_SINK_H_
#define MOVRA_BASE_SINK_H_

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/textio.h"

namespace movra {

// A result file this run completed: its absolute path and its size.
struct WrittenFile {
  std::string path;
  long long bytes = 0;
};

struct Sink {
  std::FILE* console = stdout;  // the console (standard output in a run)
  File log;                     // the run's log; writes are dropped while it is not open
  // --quiet: the console shows only what alert() and alert_and_log() print
  // (warnings, errors, prompts and the final summary); the log is unchanged.
  bool quiet = false;
  // The result files completed so far, in the order of their closes, for
  // the run's manifest (close_result appends).
  std::vector<WrittenFile> written;

  // Progress, printf to the console only (dropped when quiet).
  int progress(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // Progress on the console (dropped when quiet), then the same text in the
  // log, each with its own token.
  void progress_and_log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // A warning, an error, a prompt or a line of the final summary: as
  // progress() and progress_and_log(), but on the console even when quiet.
  int alert(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void alert_and_log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // progress_and_log() with its arguments as a va_list.
  void vprogress_and_log(const char* fmt, std::va_list ap);
  // Flushes the console and the log.
  void flush();
};

// Closes the result file `f`: its temporary file becomes the file (see File)
// and the file is entered in `out.written`. When a write, the close or the
// rename failed, the file written (the temporary one, or a file written in
// place) is removed, "Problem writing result file %s: %s; the incomplete file was
// removed\n" (name, reason) goes to the console and the log, and the run's
// failure status is returned. A file that was never opened is not a failure
// of this close: its opener has reported it.
[[nodiscard]] Status close_result(File& f, Sink& out);

}  // namespace movra

#endif  // MOVRA_BASE_SINK_H_
