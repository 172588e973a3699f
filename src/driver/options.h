// The command line: `movra [OPTIONS] [PARAMFILE]`, GNU style (long and
// short forms, `--threads 4`, `--threads=4`, `-j4`, `-j 4`, clustered short
// flags, unique abbreviations of the long names; `--` ends the options, so
// that a file named `-x.par` is given as `movra -- -x.par`).
//
// Without options a run is exactly the run of a bare `movra PARAMFILE` (or,
// without a file, of the prompt for its name). The options change only what
// the user asked for: the thread count of the likelihood, whether anything
// is asked at the console, whether gnuplot is started, the names of the
// states, and which parameters are fixed or shared.
#ifndef MOVRA_DRIVER_OPTIONS_H_
#define MOVRA_DRIVER_OPTIONS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/sink.h"
#include "base/status.h"
#include "forecast/bootstrap.h"
#include "indicators/goodness_of_fit.h"
#include "model/parameter_map.h"

namespace movra {

// The largest thread count `--threads` accepts.
inline constexpr int kMaxThreadsOption = 1024;

// The oldest age `--report-ages` accepts.
inline constexpr int kMaxReportAge = 150;

// The most replicates `--gof-replicates` accepts.
inline constexpr int kMaxGofReplicates = 100000;

// The most parameter vectors `--draws` accepts.
inline constexpr int kMaxDrawsOption = 100000;

// The most replicates `--bootstrap` accepts.
inline constexpr int kMaxBootstrapOption = 100000;

// The replicates of a bootstrap joined from its parts (merge-bootstrap):
// the fingerprint of their run and every replicate 0..B-1 in order.
struct BootstrapGiven {
  std::uint64_t run = 0;
  std::vector<Replicate> reps;
};

// The minimiser of the estimation (--optimizer).
enum class Optimizer { kPowell, kBfgs };

// What the user asked for on the command line; the driver passes it on to
// the steps that read it.
struct RunOptions {
  // The parameter file; none: it is asked for at the console.
  std::optional<std::string> parameter_file;
  // Threads of the likelihood evaluations (--threads); 0: the default count.
  int threads = 0;
  // --batch: nothing is asked at the console (no prompt for the file name,
  // no exit prompt after a failure, no final menu); the run ends with its
  // exit status.
  bool batch = false;
  // --quiet: the console shows only warnings, errors, the prompts and the
  // final summary; the log is unchanged.
  bool quiet = false;
  // --no-graphs clears it: gnuplot is not started at the end of the run
  // (the command file is still written).
  bool graphs = true;
  // --allow-unidentified: the fit goes on when the observed transitions
  // leave some parameters unidentified (they are named, then fitted).
  bool allow_unidentified = false;
  // --fix LABEL=VALUE, --fix-file FILE and --equal L1,L2[,...], in their
  // order: the parameters held at a value and the groups sharing one. The
  // labels are checked against the model when its dimensions are known
  // (build_parameter_map).
  ParameterRequests parameters;
  // --optimizer powell|bfgs: the direction-set method (the default), or
  // BFGS with the analytic gradient of the likelihood.
  Optimizer optimizer = Optimizer::kPowell;
  // --draws N: the parameter vectors drawn for the simulation intervals of
  // the derived tables (0: none).
  int draws = 0;
  // --gof-replicates N: the surveys simulated for the p-value of the
  // goodness of fit (0: none, the verdict then has no p-value).
  int gof_replicates = kDefaultGofReplicates;
  // --seed S: the seed of every simulation of the run (the streams of the
  // draws and the goodness of fit's bootstrap), a whole number 0 to 2^64 - 1.
  std::uint64_t seed = 1;
  // --report-ages A,B,...: the ages of the summary page's key results.
  std::vector<int> report_ages = {50, 65, 80};
  // --bootstrap B: the replicates of the bootstrap (0: none), drawn from
  // the streams of --seed; --strata COLUMN: resample within the strata of a
  // covariate column (V1.. or its name in the names block; empty: none);
  // --part K/N: compute only the K-th of N shares of the replicates and
  // write them to a part file (part_count 0: the whole bootstrap).
  int bootstrap = 0;
  std::string strata;
  int part = 0;
  int part_count = 0;
  // Set by merge-bootstrap: the replicates are read from its parts, not
  // fitted.
  std::shared_ptr<const BootstrapGiven> merge;
  // The arguments argv[1..] as given (a part file records them).
  std::vector<std::string> arguments;
  // The names of the live states 1..nlstate, then of the death states, as
  // given by --states; empty until resolve_state_names fills the default
  // names "1", "2", ..., nlstate + ndeath.
  std::vector<std::string> state_names;
};

// What the command line asks the program to do.
struct CommandLine {
  enum class Action { kRun, kShowHelp, kShowVersion, kError };
  Action action = Action::kRun;
  RunOptions options;  // for kRun
  std::string error;   // for kError: one line naming the faulty argument, without a newline
};

// Reads the arguments argv[1..argc-1] (argv is not changed). -h/--help and
// -V/--version are acted on where they stand: the arguments after them are
// not read. Fails (kError) on an unknown option, an option without its value
// or with a wrong one, a value given to a flag, a second file argument, and
// --batch without a file.
CommandLine parse_command_line(int argc, char* const* argv);

// Reads the fixes of a --fix-file named `name` whose text is `text`: one
// `LABEL=VALUE` or `LABEL VALUE` per line, blanks around them allowed; `#`
// starts a comment, blank lines are skipped. Appends them to *fixed; fails
// on a line that is not of that form, with "name:line: " and what was wrong
// in *err.
bool parse_fix_lines(const std::string& text, const std::string& name,
                     std::vector<std::pair<std::string, double>>* fixed, std::string* err);

// The usage line: "Usage: movra [OPTIONS] [PARAMFILE]\n".
std::string usage_line();

// The text of --help: the usage line, every option, the exit statuses and
// where the formats are documented.
std::string help_text();

// The text of --version: this program's version, the compiler and the
// build type, one per line.
std::string version_text();

// The options of a run as a command line would give them, in a fixed
// order ("--batch --no-graphs -j 4 --allow-unidentified --fix c32=-20
// --equal c12,c13 --states healthy,sick,dead"; --states only when the
// names are not the default numbers); empty when there is none.
std::string options_text(const RunOptions& options);

// The first line of version_text.
std::string version_line();

// Checks the state names of `options` against the model's nlstate live and
// ndeath death states, or fills the default names "1".."nlstate+ndeath" when
// none were given. A wrong count is reported on the console and in the log
// with the count expected, and ends the run through the exit prompt.
Status resolve_state_names(RunOptions& options, int nlstate, int ndeath, Sink& out);

}  // namespace movra

#endif  // MOVRA_DRIVER_OPTIONS_H_
