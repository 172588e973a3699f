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

#include "base/clock.h"
#include "base/textio.h"
#include "config/file_names.h"
#include "driver/context.h"

namespace movra {

// The programs the end of run starts, found on PATH unless they name a path.
struct ExternalPrograms {
  std::string gnuplot = "gnuplot";  // draws the pictures from the command file
  std::string viewer = "xdg-open";  // opens the HTML report in the default viewer
  // false (--no-graphs): the end of run does not start gnuplot; the menu's
  // 'g' still does, on the user's request.
  bool start_gnuplot = true;
};

// How a started program ended.
struct ProgramResult {
  bool started = false;  // false: the program could not be started at all
  int status = -1;       // exit status; 128 + signal number when killed
  int error = 0;         // errno of a failed start
  bool ok() const { return started && status == 0; }
};

// Starts `args[0]` (searched on PATH when it holds no slash) with the
// argument vector `args`, passed unchanged, and waits for it to end. With
// `drop_stderr` not empty, the program's standard error goes through a pipe:
// every line that contains `drop_stderr` is dropped, every other line is
// copied unchanged to this process's standard error. With `dir` not empty,
// the program runs in the directory `dir` (this process's working directory
// stays as it is); a directory that cannot be entered fails the start.
ProgramResult run_program(const std::vector<std::string>& args, const std::string& drop_stderr = "",
                          const std::string& dir = "");

// The data-quality counters the end of run reports.
struct RunCounts {
  int nberr = 0;   // errors found in the data
  int nbwarn = 0;  // warnings about the data
};

// The files that stay open until the end of the run: the two report pages
// and the gnuplot command file.
struct EndFiles {
  File& fichtm;
  File& fichtmcov;
  File& ficgp;
};

// Writes the counters line, the start and end times and the time used to
// the console and the log, with `end_time` as the end; returns the end
// date text.
std::string report_end_times(const RunContext& ctx, const FileNames& names, const RunCounts& counts,
                             const TimeVal& end_time, Sink& out);

// Announces the key of the summary page on a line of its own, then shows
// the menu until an answer begins with 'q' or `ctx.in` ends ('e' opens the
// report, 's' the summary page, 'g' draws the graphs again); returns 0.
int end_menu(const RunContext& ctx, const FileNames& names, const ExternalPrograms& programs,
             Sink& out);

// Closes the log (`ctx.out.log`, renamed onto its name) and, once the result
// directory exists (`ctx.manifest` set), writes the run's manifest with the
// files of `ctx.out.written`. Returns the run's exit status `status`,
// or the failure status when it was 0 and the log or the manifest could not
// be written (an earlier manifest is then removed). Every end of a run that
// opened its log comes here once.
ExitStatus finish_log_and_manifest(RunContext& ctx, ExitStatus status);

// Carries out the end of run (working directory: the result directory):
// the counters and times, the name of the summary page, the time line of
// the report, the closes of the pages and the command file, then the graphs
// (unless `programs.start_gnuplot` is false; gnuplot, like the viewer of
// the menu, runs in `ctx.report_dir`, the working directory stays) with gnuplot's warning of
// pictures without points silenced, the check of every picture the pages
// name once gnuplot ran, the close of the log and the manifest
// (finish_log_and_manifest), and the menu (unless `ctx.batch`). Returns the
// process exit status: 0 when the menu is left with a word beginning with
// 'q' or when its input ends, or in batch once the graphs are drawn; the
// failure status, without graphs or menu, when one of the files could not be
// written completely (the file is removed and named on the console), and
// after the menu when a picture the pages name is missing or empty (each
// one named on the console and in the log).
ExitStatus end_of_run(RunContext& ctx, const FileNames& names, const RunCounts& counts,
                      EndFiles files, const ExternalPrograms& programs);

}  // namespace movra

#endif  // MOVRA_DRIVER_END_OF_RUN_H_
