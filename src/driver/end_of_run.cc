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
#include "report/summary_page.h"

extern char** environ;

namespace movra {
namespace {

// A file name of the working directory as one program argument: a name
// that begins with '-' would be read as an option, so it gets "./" first.
std::string file_argument(const std::string& name) {
  return (!name.empty() && name[0] == '-') ? "./" + name : name;
}

// Runs gnuplot on the command file; returns its exit status (non-zero also
// when it cannot be started).
int draw_graphs(const FileNames& names, const ExternalPrograms& programs) {
  const ProgramResult r = run_program({programs.gnuplot, file_argument(names.optionfilegnuplot)});
  return r.started ? r.status : 127;
}

// Opens the page `htm` (the report or the summary page) with the default
// viewer, and tells the user when there is none.
void open_report(const RunContext& ctx, const std::string& htm, const ExternalPrograms& programs,
                 Sink& out) {
  const std::string where = ctx.report_dir.empty() ? htm : ctx.report_dir + "/" + htm;
  const ProgramResult r = run_program({programs.viewer, file_argument(htm)});
  if (!r.started)
    out.notice_con("\nNo viewer for HTML files could be started (%s: %s). Open %s in a browser.\n",
                   programs.viewer.c_str(), std::strerror(r.error), where.c_str());
  else if (r.status != 0)
    out.notice_con(
        "\nNo viewer for HTML files opened the report (%s ended with status %d). Open %s in a "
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
  std::fflush(nullptr);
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

std::string report_end_times(const RunContext& ctx, const FileNames& names, const RunCounts& counts,
                             const TimeVal& end_time, Sink& out) {
  if (counts.nberr > 0 || counts.nbwarn > 0)
    out.notice("End of Movra with %d errors and/or warnings %d\n", counts.nberr, counts.nbwarn);
  else
    out.notice("End of Movra\n");
  out.notice_con("See log file on %s\n", names.filelog.c_str());

  const std::string endstamp = date_text(end_time.sec);
  out.notice_con("Localtime at start %s\nLocaltime at end   %s", ctx.startstamp.c_str(),
                 endstamp.c_str());
  out.log.pf("Localtime at start %s\nLocal time at end   %s\n", ctx.startstamp.c_str(),
             endstamp.c_str());
  const long d = end_time.sec - ctx.start_time.sec;
  const std::string used = asc_diff_time(d);
  out.notice_con("Total time used %s\n", used.c_str());
  out.notice_con("Total time was %d Sec.\n", static_cast<int>(d));
  out.log.pf("Total time used %s\n", used.c_str());
  out.log.pf("Total time was %d Sec.\n", static_cast<int>(d));
  return endstamp;
}

int end_menu(const RunContext& ctx, const FileNames& names, const ExternalPrograms& programs,
             Sink& out) {
  const std::string summary = summary_page_name(names);
  out.notice_con("\nType s to open the summary page %s.", summary.c_str());
  for (;;) {
    out.notice_con("\nType e to edit output files, g to graph again and q for exiting: ");
    std::fflush(out.console);
    const std::optional<std::string> answer = read_word(ctx.in);
    if (!answer) {
      // End of input: nobody is left to answer, the run is complete.
      out.con("\n");
      return 0;
    }
    switch ((*answer)[0]) {
      case 'e':
        open_report(ctx, names.optionfilehtm, programs, out);
        break;
      case 's':
        open_report(ctx, summary, programs, out);
        break;
      case 'g':
        draw_graphs(names, programs);
        break;
      case 'q':
        return 0;
      default:
        break;
    }
  }
}

int end_of_run(RunContext& ctx, const FileNames& names, const RunCounts& counts, EndFiles files,
               const ExternalPrograms& programs) {
  Sink& out = ctx.out;
  files.fichtm.flush();
  files.ficgp.flush();
  const std::string endstamp = report_end_times(ctx, names, counts, now(), out);
  out.notice_con("Summary page: %s\n", summary_page_name(names).c_str());

  write_html_time_line(files.fichtm, ctx.startstamp, endstamp);
  // Every file is closed, even after a failure, so that each failure is
  // named; the log goes last so that it records the others.
  Status closed = close_result(files.fichtm, out);
  for (File* f : {&files.fichtmcov, &files.ficgp, &out.log}) {
    const Status s = close_result(*f, out);
    if (closed.is_ok()) closed = s;
  }
  if (!closed.is_ok()) {
    std::fflush(out.console);
    return closed.code;
  }

  // Back to the parameter file's directory, where the command file and the
  // pages are and from where their relative names resolve.
  if (!ctx.report_dir.empty() && chdir(ctx.report_dir.c_str()) != 0) {
  }

  const std::string plotcmd = programs.gnuplot + " " + names.optionfilegnuplot;
  if (programs.start_gnuplot) {
    out.con("Starting graphs with: %s", plotcmd.c_str());
    std::fflush(out.console);
    if (draw_graphs(names, programs) != 0) out.notice_con(" Problem with gnuplot\n");
    out.con(" Wait...");
  } else {
    const std::string gp = ctx.report_dir.empty() ? names.optionfilegnuplot
                                                  : ctx.report_dir + "/" + names.optionfilegnuplot;
    out.con("Graphs not drawn (--no-graphs); %s %s draws them\n", programs.gnuplot.c_str(),
            gp.c_str());
  }
  if (ctx.batch) {
    // Nobody answers a menu: the run is complete.
    if (programs.start_gnuplot) out.con("\n");
    std::fflush(out.console);
    return 0;
  }
  return end_menu(ctx, names, programs, out);
}

}  // namespace movra
