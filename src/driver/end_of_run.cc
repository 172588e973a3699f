#include "driver/end_of_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "base/partial_files.h"
#include "base/textio.h"
#include "driver/prompt.h"
#include "report/gnuplot_commands.h"
#include "report/html_report.h"
#include "report/run_manifest.h"
#include "report/summary_page.h"

extern char** environ;

namespace movra {
namespace {

// A file name of the working directory as one program argument: a name
// that begins with '-' would be read as an option, so it gets "./" first.
std::string file_argument(const std::string& name) {
  return (!name.empty() && name[0] == '-') ? "./" + name : name;
}

// What gnuplot says of every legacy picture whose data hold no point (the
// command file draws them all the same): the only line of its standard error
// that is dropped.
constexpr const char* kNoValidPointsWarning = "warning: Skipping data file with no valid points";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs gnuplot on the command file, its warning of pictures without points
// silenced. gnuplot reads a copy of the commands that draws every picture
// under its temporary name (with_partial_outputs); once it has ended, each
// picture it drew is renamed onto its name. A run stopped meanwhile ends
// gnuplot and removes the temporary pictures (partial_files.h), so that the
// earlier pictures stay whole. The command file itself is unchanged.
// gnuplot runs in the pages' directory `pages` (where the command file is;
// empty: the working directory), the working directory of the run staying
// as it is.
ProgramResult draw_graphs(const FileNames& names, const ExternalPrograms& programs,
                          const std::string& pages) {
  const auto in_pages = [&pages](const std::string& n) {
    return pages.empty() || n.starts_with('/') ? n : pages + "/" + n;
  };
  const std::string& gp = names.optionfilegnuplot;
  std::vector<std::pair<std::string, std::string>> renames;
  const std::string commands = with_partial_outputs(read_text(in_pages(gp)), &renames);
  const std::size_t slash = gp.rfind('/');
  // The copy's name relative to the pages' directory, as gnuplot is given it.
  const std::string copy_name = gp.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." +
                                gp.substr(slash == std::string::npos ? 0 : slash + 1) +
                                ".draw.partial";
  const std::string copy = in_pages(copy_name);
  // The names are relative to the directory of the commands' `cd`, else to
  // that of gnuplot, the pages' directory.
  const std::string dir = gnuplot_directory(commands);
  const auto at = [&dir, &in_pages](const std::string& n) {
    return in_pages(dir.empty() || n.starts_with('/') ? n : dir + "/" + n);
  };
  std::vector<int> slots;
  slots.push_back(remove_on_interrupt(copy));
  for (const auto& [partial, name] : renames) slots.push_back(remove_on_interrupt(at(partial)));
  ProgramResult r;
  {
    std::ofstream f(copy, std::ios::binary | std::ios::trunc);
    f << commands;
    f.close();
    if (!f) {
      r.error = errno != 0 ? errno : EIO;
      for (const int slot : slots) untrack_partial(slot);
      std::remove(copy.c_str());
      return r;
    }
  }
  r = run_program({programs.gnuplot, file_argument(copy_name)}, kNoValidPointsWarning, pages);
  for (const auto& [partial, name] : renames) {
    struct stat sb;
    if (lstat(at(partial).c_str(), &sb) == 0) std::rename(at(partial).c_str(), at(name).c_str());
  }
  for (const int slot : slots) untrack_partial(slot);
  std::remove(copy.c_str());
  return r;
}

// Checks that every picture the pages `files` name and the command file
// draws (relative to the pages' directory `dir`) exists and is not empty,
// each one drawn entered in `out.written`. A picture the commands leave
// empty by design (a pair of the ellipses with nothing finite to draw) is
// not checked. A missing or empty picture is named on the console and in the
// log, and the run gets the failure status.
Status check_pictures(const std::string& dir, const EndFiles& files, Sink& out) {
  Status st = Status::ok();
  const std::vector<std::string> drawn = files.ficgp.path().empty()
                                             ? std::vector<std::string>{}
                                             : drawn_pictures(read_text(files.ficgp.path()));
  for (const File* page : {&files.fichtm, &files.fichtmcov}) {
    if (page->path().empty()) continue;
    for (const std::string& pic : page_pictures(read_text(page->path()))) {
      if (std::find(drawn.begin(), drawn.end(), pic) == drawn.end()) continue;
      const std::string path = (pic.starts_with('/') || dir.empty()) ? pic : dir + "/" + pic;
      struct stat sb;
      const bool there = stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
      if (there && sb.st_size > 0) {
        out.written.push_back({path, static_cast<long long>(sb.st_size)});
        continue;
      }
      out.alert_and_log("Problem with picture %s named in %s: it is %s\n", path.c_str(),
                        page->name().c_str(), there ? "empty" : "missing");
      st = Status::exit(ExitStatus::kFailure);
    }
  }
  return st;
}

// Copies the lines read from `fd` to standard error, but those that contain
// `drop`; a last line without its newline is copied too.
void filter_lines(int fd, const std::string& drop) {
  std::string pending;
  char buf[4096];
  // The console line this program began ("Starting graphs with: ...") has
  // no line end yet: the first line copied gets one of its own.
  bool first = true;
  auto emit = [&drop, &first](std::string line) {
    if (line.find(drop) != std::string::npos) return;
    if (first) line.insert(0, "\n");
    first = false;
    for (std::size_t done = 0; done < line.size();) {
      const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  };
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    for (std::size_t nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
      emit(pending.substr(0, nl + 1));
      pending.erase(0, nl + 1);
    }
  }
  if (!pending.empty()) emit(pending);
}

// Opens the page `htm` (the report or the summary page) with the default
// viewer, and tells the user when there is none.
void open_report(const RunContext& ctx, const std::string& htm, const ExternalPrograms& programs,
                 Sink& out) {
  const std::string where = ctx.report_dir.empty() ? htm : ctx.report_dir + "/" + htm;
  const ProgramResult r = run_program({programs.viewer, file_argument(htm)}, "", ctx.report_dir);
  if (!r.started)
    out.alert("\nNo viewer for HTML files could be started (%s: %s). Open %s in a browser.\n",
              programs.viewer.c_str(), std::strerror(r.error), where.c_str());
  else if (r.status != 0)
    out.alert(
        "\nNo viewer for HTML files opened the report (%s ended with status %d). Open %s in a "
        "browser.\n",
        programs.viewer.c_str(), r.status, where.c_str());
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& args, const std::string& drop_stderr,
                          const std::string& dir) {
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
  // With a line to drop, the child's standard error is a pipe that this
  // process reads until the child closes it.
  int err_pipe[2] = {-1, -1};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!drop_stderr.empty() && pipe2(err_pipe, O_CLOEXEC) == 0)
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], STDERR_FILENO);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  // The child leads a process group of its own, which the interrupt handler
  // ends (gnuplot may start programs of its own); the signals wait until
  // the handler knows it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t interrupts, before;
  sigemptyset(&interrupts);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&interrupts, sig);
  sigprocmask(SIG_BLOCK, &interrupts, &before);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, &attr, argv.data(), environ);
  if (rc == 0) track_child(pid);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  if (rc == 0 && err_pipe[0] >= 0) filter_lines(err_pipe[0], drop_stderr);
  if (err_pipe[0] >= 0) close(err_pipe[0]);
  if (rc != 0) {
    result.error = rc;
    return result;
  }
  int wstatus = 0;
  pid_t w;
  do {
    w = waitpid(pid, &wstatus, 0);
  } while (w < 0 && errno == EINTR);
  untrack_child();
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
    out.alert_and_log("End of Movra with %d errors and/or warnings %d\n", counts.nberr,
                      counts.nbwarn);
  else
    out.alert_and_log("End of Movra\n");
  out.alert("See log file on %s\n", names.filelog.c_str());

  const std::string endstamp = date_text(end_time.sec);
  out.alert("Localtime at start %s\nLocaltime at end   %s", ctx.startstamp.c_str(),
            endstamp.c_str());
  out.log.pf("Localtime at start %s\nLocal time at end   %s\n", ctx.startstamp.c_str(),
             endstamp.c_str());
  const long d = end_time.sec - ctx.start_time.sec;
  const std::string used = asc_diff_time(d);
  out.alert("Total time used %s\n", used.c_str());
  out.alert("Total time was %d Sec.\n", static_cast<int>(d));
  out.log.pf("Total time used %s\n", used.c_str());
  out.log.pf("Total time was %d Sec.\n", static_cast<int>(d));
  return endstamp;
}

int end_menu(const RunContext& ctx, const FileNames& names, const ExternalPrograms& programs,
             Sink& out) {
  const std::string summary = summary_page_name(names);
  out.alert("\nType s to open the summary page %s.", summary.c_str());
  for (;;) {
    out.alert("\nType e to edit output files, g to graph again and q for exiting: ");
    std::fflush(out.console);
    const std::optional<std::string> answer = read_word(ctx.in);
    if (!answer) {
      // End of input: nobody is left to answer, the run is complete.
      out.progress("\n");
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
        draw_graphs(names, programs, ctx.report_dir);
        break;
      case 'q':
        return 0;
      default:
        break;
    }
  }
}

ExitStatus finish_log_and_manifest(RunContext& ctx, ExitStatus status) {
  Sink& out = ctx.out;
  const Status log = close_result(out.log, out);
  if (!log.is_ok() && status == ExitStatus::kOk) status = log.code;
  if (ctx.manifest.empty()) return status;
  untrack_partial(std::exchange(ctx.manifest_slot, -1));
  const std::filesystem::path base =
      std::filesystem::path(ctx.manifest).parent_path().parent_path();
  const Status m = write_run_manifest(ctx.manifest, out.written, base.string(), out);
  if (!m.is_ok()) {
    // The earlier run's manifest would present this run's files as its own.
    std::remove(ctx.manifest.c_str());
    if (status == ExitStatus::kOk) status = m.code;
  }
  return status;
}

ExitStatus end_of_run(RunContext& ctx, const FileNames& names, const RunCounts& counts,
                      EndFiles files, const ExternalPrograms& programs) {
  Sink& out = ctx.out;
  files.fichtm.flush();
  files.ficgp.flush();
  const std::string endstamp = report_end_times(ctx, names, counts, now(), out);
  out.alert("Summary page: %s\n", summary_page_name(names).c_str());

  write_html_time_line(files.fichtm, ctx.startstamp, endstamp);
  // Every file is closed, even after a failure, so that each failure is
  // named; the log goes last so that it records the others and the check of
  // the pictures.
  Status closed = close_result(files.fichtm, out);
  for (File* f : {&files.fichtmcov, &files.ficgp}) {
    const Status s = close_result(*f, out);
    if (closed.is_ok()) closed = s;
  }
  if (!closed.is_ok()) {
    const ExitStatus status = finish_log_and_manifest(ctx, closed.code);
    std::fflush(out.console);
    return status;
  }

  const std::string plotcmd = programs.gnuplot + " " + names.optionfilegnuplot;
  Status pictures = Status::ok();
  if (programs.start_gnuplot) {
    out.progress("Starting graphs with: %s", plotcmd.c_str());
    std::fflush(out.console);
    const ProgramResult r = draw_graphs(names, programs, ctx.report_dir);
    if (!r.ok()) out.alert(" Problem with gnuplot\n");
    // A gnuplot that ran must have drawn every picture the pages show.
    if (r.started) pictures = check_pictures(ctx.report_dir, files, out);
    out.progress(" Wait...");
  } else {
    const std::string gp = ctx.report_dir.empty() ? names.optionfilegnuplot
                                                  : ctx.report_dir + "/" + names.optionfilegnuplot;
    out.progress("Graphs not drawn (--no-graphs); %s %s draws them\n", programs.gnuplot.c_str(),
                 gp.c_str());
  }
  const ExitStatus status =
      finish_log_and_manifest(ctx, pictures.is_ok() ? ExitStatus::kOk : pictures.code);
  if (ctx.batch) {
    // Nobody answers a menu: the run is complete.
    if (programs.start_gnuplot) out.progress("\n");
    std::fflush(out.console);
    return status;
  }
  end_menu(ctx, names, programs, out);
  return status;
}

}  // namespace movra
