// The end of a run: the data-quality counters and the elapsed time, closing
// the report pages, the gnuplot file and the log, drawing the graphs with
// gnuplot, and the final menu.
//
// External programs are started directly with an argument vector and waited
// for; no command interpreter ever sees a file name.
#ifndef MOVRA_DRIVER_END_OF_RUN_H_
#define MOVRA_DRIVER_END_OF_RUN_H_

#include <string>
#include <vector>

#include "driver/run.h"

namespace movra {

// The programs the end of run starts, found on PATH unless they name a path.
struct ExternalPrograms {
  std::string gnuplot = "gnuplot";  // draws the pictures from the command file
  std::string viewer = "xdg-open";  // opens the HTML report in the default viewer
};

// How a started program ended.
struct ProgramResult {
  bool started = false;  // false: the program could not be started at all
  int status = -1;       // exit status; 128 + signal number when killed
  int error = 0;         // errno of a failed start
  bool ok() const { return started && status == 0; }
};

// Starts `args[0]` (searched on PATH when it holds no slash) with the
// argument vector `args`, passed unchanged, and waits for it to end.
ProgramResult run_program(const std::vector<std::string>& args);

// Writes the counters line, the start and end times and the time used to
// the console and the log, with `end_time` as the end; returns the end
// date text.
std::string report_end_times(RunState& run, const TimeVal& end_time);

// Shows the menu until an answer begins with 'q' or `run.in` ends ('e'
// opens the report, 'g' draws the graphs again); returns 0.
int end_menu(RunState& run, const ExternalPrograms& programs);

// Carries out the end of run on `run` (working directory: the result
// directory) and returns the process exit status: 0 when the menu is left
// with a word beginning with 'q' or when its input (`run.in`) ends.
int end_of_run(RunState& run, const ExternalPrograms& programs);

}  // namespace movra

#endif  // MOVRA_DRIVER_END_OF_RUN_H_
