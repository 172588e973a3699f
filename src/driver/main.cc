// movra: estimates a multi-state Markov model of health transitions from a
// longitudinal survey and writes prevalences, health expectancies, their
// standard errors, an HTML report and gnuplot graphs.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/partial_files.h"
#include "base/status.h"
#include "driver/bootstrap_step.h"
#include "driver/compare.h"
#include "driver/init.h"
#include "driver/mpi_share.h"
#include "driver/options.h"
#include "driver/run.h"

namespace {

// The subcommands, dispatched before the options of a run: `movra NAME
// ARGS...`. A parameter file needs an extension, so no run is named like
// one of them.
struct Subcommand {
  const char* name;
  movra::ExitStatus (*main)(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
  const char* out_of_memory;  // the message when an allocation fails
};
constexpr Subcommand kSubcommands[] = {
    // `movra init DATA.csv ...`: a parameter file and its data file from a
    // CSV table.
    {"init", movra::init_main, "movra init: not enough memory for the table\n"},
    // `movra compare A B`: the likelihood-ratio test of two fits.
    {"compare", movra::compare_main, "movra compare: not enough memory\n"},
    // `movra merge-bootstrap PART...`: the parts of a bootstrap joined into
    // the results of one run.
    {"merge-bootstrap", movra::merge_bootstrap_main, "movra merge-bootstrap: not enough memory\n"},
};

}  // namespace

// An allocation that fails ends the run with status 1, as a failed array
// allocation does (nrerror), never with an uncaught exception.
int main(int argc, char** argv) {
  if (argc >= 2)
    for (const Subcommand& sub : kSubcommands)
      if (std::strcmp(argv[1], sub.name) == 0) {
        try {
          return movra::exit_code(
              sub.main(std::vector<std::string>(argv + 2, argv + argc), stdout, stderr));
        } catch (const std::bad_alloc&) {
          std::fputs(sub.out_of_memory, stderr);
          return movra::exit_code(movra::ExitStatus::kFatal);
        }
      }
  movra::CommandLine cl = movra::parse_command_line(argc, argv);
  switch (cl.action) {
    case movra::CommandLine::Action::kShowHelp:
      std::fputs(movra::help_text().c_str(), stdout);
      return 0;
    case movra::CommandLine::Action::kShowVersion:
      std::fputs(movra::version_text().c_str(), stdout);
      return 0;
    case movra::CommandLine::Action::kError:
      std::fprintf(stderr, "movra: %s\n%s", cl.error.c_str(), movra::usage_line().c_str());
      return movra::exit_code(movra::ExitStatus::kUsage);
    case movra::CommandLine::Action::kRun:
      break;
  }
  // A run stopped by SIGTERM, SIGINT or SIGHUP removes its temporary files.
  movra::install_interrupt_cleanup();
  // Under mpirun (an MPI build) the ranks share the bootstrap.
  std::FILE* console = stdout;
  if (!movra::mpi_begin(&argc, &argv, cl.options, &console))
    return movra::exit_code(movra::mpi_end(movra::ExitStatus::kFailure));
  movra::ExitStatus rc = movra::ExitStatus::kOk;
  try {
    rc = movra::run_main(cl.options, stdin, console);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "ERREUR ...\nallocation failure: not enough memory for the run\n");
    rc = movra::ExitStatus::kFatal;
  }
  return movra::exit_code(movra::mpi_end(rc));
}
