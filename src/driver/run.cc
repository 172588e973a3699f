#include "driver/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "driver/expectancy_step.h"
#include "driver/prompt.h"
#include "numeric/textio.h"

namespace movra {
namespace {

std::string current_directory() {
  std::string buf(4096, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) return buf.c_str();
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
}

// Ends the run as `st` says; returns the exit status, or -1 to go on.
int finish(const Status& st, RunState& run) {
  switch (st.kind) {
    case Status::Kind::kOk:
      return -1;
    case Status::Kind::kExit:
      std::fflush(stdout);
      return st.code;
    case Status::Kind::kExitPrompt:
      run.streams.ficlog.flush();
      return exit_prompt(run.in);
  }
  return -1;
}

#define MOVRA_STEP(expr)                       \
  do {                                         \
    const int rc_ = finish((expr), run);       \
    if (rc_ >= 0) return rc_;                  \
  } while (0)

}  // namespace

Status start_result_directory(RunState& run) {
  FileNames& n = run.names;
  const SplitStatus split = split_names(n.pathtot, current_directory(), &n);
  con("pathtot=%s,\npath=%s,\noptionfile=%s \noptionfilext=%s \noptionfilefiname=%s\n",
      n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
      n.optionfilefiname.c_str());
  if (split != SplitStatus::kOk) {
    con("%s", split_message(split, n.pathtot).c_str());
    return Status::exit_prompt();
  }
  // A failed change of directory is not reported: the files are then created
  // where the program runs.
  if (chdir(n.path.c_str()) != 0) {
  }
  run.outcmd = mkdir(n.optionfilefiname.c_str(), 0755) == 0 ? 0 : errno;
  if (run.outcmd != 0)
    con("Problem creating directory or it already exists %s%s, err=%d\n", n.path.c_str(),
        n.optionfilefiname.c_str(), run.outcmd);
  run.streams.ficlog = File(n.filelog, "w", kLogMissingToken);
  File& log = run.streams.ficlog;
  if (!log.is_open()) {
    con("Problem with logfile %s\n", n.filelog.c_str());
    return Status::exit_prompt();
  }
  log.pf("Log filename:%s\n", n.filelog.c_str());
  log.pf("\n%s\n%s", kVersion, kFullVersion);
  log.pf("\nEnter the parameter file name: ");
  log.pf("pathtot=%s\n path=%s \n optionfile=%s\n optionfilext=%s\n optionfilefiname=%s\n",
         n.pathtot.c_str(), n.path.c_str(), n.optionfile.c_str(), n.optionfilext.c_str(),
         n.optionfilefiname.c_str());
  con("Localtime (at start):%s", run.startstamp.c_str());
  log.pf("Localtime (at start): %s", run.startstamp.c_str());
  log.flush();
  return Status::ok();
}

int run_main(int argc, char** argv, std::FILE* in) {
  RunState run;
  run.in = in;

  // ---- Start-up ----
  // 1. Clock.
  run.start_time = now();
  run.curr_time = run.start_time;
  run.startstamp = date_text(run.start_time.sec);
  // 2. Counters start at 0 (Survey).
  // 3. Banner.
  con("\n%s\n%s", kVersion, kFullVersion);
  // 4. The parameter-file name.
  if (argc >= 2) {
    run.names.pathtot = argv[1];
  } else {
    con("\nEnter the parameter file name: ");
    std::fflush(stdout);
    const std::optional<std::string> w = read_word(in);
    if (!w) {
      con("\nNo parameter file name was given (end of input).\n");
      return kExitPromptStatus;
    }
    run.names.pathtot = *w;
  }
  // 5. Names, result directory and log.
  MOVRA_STEP(start_result_directory(run));

  // ---- Configuration, data and model ----
  // 6. Parameter-file header; covariate table; model terms counted.
  // 7. mle = -1: template of the numeric blocks, then the run ends.
  // 8. Parameter, scale and covariance blocks; result parameter file.
  // 9. Data file.
  // 10. Model formula parsed into the covariate tables.
  // 11. Ages and data checks.
  // 12. Wave intervals.
  // 13. Covariate coding and combinations.

  // ---- Reports and result directory ----
  // 14. gnuplot command file and its header.
  // 15. HTML report and covariance page.
  // 16. The result directory becomes the working directory.
  if (chdir(run.names.optionfilefiname.c_str()) != 0) {
  }
  // 17. Observed-prevalence summary ("p" file).

  // ---- Estimation ----
  // 18. Work matrices.
  // 19. Likelihood at the starting values (twice; "ilk" file).
  // 20. mle > 0: maximisation ("pow" file).
  // 21. Parameter report.
  // 22. mle != 0: Hessian and covariance matrix.
  // 23. Scales and covariance report.
  // 24. Trailing lines of the parameter file.
  // 25. gnuplot commands.
  // 26. HTML result lists.
  // 27. Close the "o" file and the result parameter file.
  run.streams.ficparo.close();
  run.streams.ficres.close();

  // ---- Derived indicators ----
  // 28. Stable prevalence ("pl") and h-step probabilities ("pij").
  // 29. One-step probabilities and their covariances.
  // 30. probs.
  // 31. prevforecast = 1: prevalence forecast ("f").
  if (run.settings.prevforecast == 1) MOVRA_STEP(forecast_step(run));
  // 32. Health expectancies and their variances ("t", "e", "v").
  MOVRA_STEP(expectancy_step(run));
  // 33. Close the parameter file.
  run.streams.ficpar.close();
  // 34. Variance of the stable prevalence ("vpl").
  // 35. Release the remaining arrays.

  // ---- End of run ----
  // 36. Counters, times, graphs, menu.
  run.streams.ficlog.close();
  return 0;
}

}  // namespace movra
