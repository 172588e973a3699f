// What every step of a run shares and no step computes: the clock of the
// run, the directory of its pages, where the prompts read their answers, and
// the sink of the console and the log.
#ifndef MOVRA_DRIVER_CONTEXT_H_
#define MOVRA_DRIVER_CONTEXT_H_

#include <cstdio>
#include <string>

#include "base/clock.h"
#include "base/run_lock.h"
#include "base/sink.h"

namespace movra {

struct RunContext {
  TimeVal start_time;      // when the run started
  TimeVal curr_time;       // the clock of the last progress line
  std::string startstamp;  // the start as a 24-character date text and a newline
  // Absolute directory of the report pages and the gnuplot file (the
  // parameter file's directory), taken before the switch into the result
  // directory; gnuplot and the viewer are started there.
  std::string report_dir;
  // Absolute name of the run's manifest (report/run_manifest.h), set once
  // the result directory exists; empty before. The interrupt handler
  // removes an earlier manifest (slot `manifest_slot`) until this run
  // writes its own.
  std::string manifest;
  int manifest_slot = -1;
  std::FILE* in = stdin;  // where the prompts read their answers
  // No prompt is shown and nothing is read from `in` (--batch): a failure
  // ends the run at once with the exit prompt's status, and the final menu
  // is skipped.
  bool batch = false;
  Sink out;  // the console and the log
  // The lock on the result set, taken before the result directory is made
  // and released (its file removed) when the run's context goes.
  RunLock lock;
};

}  // namespace movra

#endif  // MOVRA_DRIVER_CONTEXT_H_
