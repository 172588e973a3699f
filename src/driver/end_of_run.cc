#include "driver/end_of_run.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "driver/prompt.h"
#include "numeric/textio.h"
#include "report/html_report.h"

extern char** environ;

namespace movra {
namespace {

// Closes `f`, saying so on the console when the file could not be written
// completely (full disk, lost device): its content would be cut short.
void close_checked(File& f) {
  if (!f.is_open()) return;
  const std::string name = f.name();
  if (!f.close()) con("Problem writing %s: the file may be incomplete.\n", name.c_str());
}

// A file name of the working directory as one program argument: a name
// that begins with '-' would be read as an option, so it gets "./" first.
std::string file_argument(const std::string& name) {
  return (!name.empty() && name[0] == '-') ? "./" + name : name;
}

// Runs gnuplot on the command file; returns its exit status (non-zero also
// when it cannot be started).
int draw_graphs(const RunState& run, const ExternalPrograms& programs) {
  const ProgramResult r =
      run_program({programs.gnuplot, file_argument(run.names.optionfilegnuplot)});
  return r.started ? r.status : 127;
}

// Opens the report with the default viewer, and tells the user when there
// is none.
void open_report(const RunState& run, const ExternalPrograms& programs) {
  const std::string& htm = run.names.optionfilehtm;
  const std::string where = run.report_dir.empty() ? htm : run.report_dir + "/" + htm;
  const ProgramResult r = run_program({programs.viewer, file_argument(htm)});
  if (!r.started)
    con("\nNo viewer for HTML files could be started (%s: %s). Open %s in a browser.\n",
        programs.viewer.c_str(), std::strerror(r.error), where.c_str());
  else if (r.status != 0)
    con("\nNo viewer for HTML files opened the report (%s ended with status %d). Open %s in a "
        "browser.\n",
        programs.viewer.c_str(), r.status, where.c_str());
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& args) {
  ProgramResult result;
  if (args.empty() || args[0].empty()) {
    result.error = ENOENT;
    return result;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // What this program printed must come before what the child prints.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  int wstatus = 0;
  pid_t w;
  do {
    w = waitpid(pid, &wstatus, 0);
  } while (w < 0 && errno == EINTR);
  if (w < 0) {
    result.error = errno;
    return result;
  }
  result.started = true;
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  return result;
}

std::string report_end_times(RunState& run, const TimeVal& end_time) {
  File& log = run.streams.out.log;
  const int nberr = run.survey.nberr, nbwarn = run.survey.nbwarn;
  if (nberr > 0 || nbwarn > 0) {
    con("End of Movra with %d errors and/or warnings %d\n", nberr, nbwarn);
    log.pf("End of Movra with %d errors and/or warnings %d\n", nberr, nbwarn);
  } else {
    con("End of Movra\n");
    log.pf("End of Movra\n");
  }
  con("See log file on %s\n", run.names.filelog.c_str());

  const std::string endstamp = date_text(end_time.sec);
  con("Localtime at start %s\nLocaltime at end   %s", run.startstamp.c_str(), endstamp.c_str());
  log.pf("Localtime at start %s\nLocal time at end   %s\n", run.startstamp.c_str(),
         endstamp.c_str());
  const long d = end_time.sec - run.start_time.sec;
  const std::string used = asc_diff_time(d);
  con("Total time used %s\n", used.c_str());
  con("Total time was %d Sec.\n", static_cast<int>(d));
  log.pf("Total time used %s\n", used.c_str());
  log.pf("Total time was %d Sec.\n", static_cast<int>(d));
  return endstamp;
}

int end_menu(RunState& run, const ExternalPrograms& programs) {
  for (;;) {
    con("\nType e to edit output files, g to graph again and q for exiting: ");
    std::fflush(stdout);
    const std::optional<std::string> answer = read_word(run.in);
    if (!answer) {
      // End of input: nobody is left to answer, the run is complete.
      con("\n");
      return 0;
    }
    switch ((*answer)[0]) {
      case 'e':
        open_report(run, programs);
        break;
      case 'g':
        draw_graphs(run, programs);
        break;
      case 'q':
        return 0;
      default:
        break;
    }
  }
}

int end_of_run(RunState& run, const ExternalPrograms& programs) {
  Streams& st = run.streams;
  st.fichtm.flush();
  st.ficgp.flush();
  const std::string endstamp = report_end_times(run, now());

  write_html_time_line(st.fichtm, run.startstamp, endstamp);
  close_checked(st.fichtm);
  close_checked(st.fichtmcov);
  close_checked(st.ficgp);
  close_checked(st.out.log);

  // Back to the parameter file's directory, where the command file and the
  // pages are and from where their relative names resolve.
  if (!run.report_dir.empty() && chdir(run.report_dir.c_str()) != 0) {
  }

  const std::string plotcmd = programs.gnuplot + " " + run.names.optionfilegnuplot;
  con("Starting graphs with: %s", plotcmd.c_str());
  std::fflush(stdout);
  run.outcmd = draw_graphs(run, programs);
  if (run.outcmd != 0) con(" Problem with gnuplot\n");
  con(" Wait...");
  return end_menu(run, programs);
}

}  // namespace movra
