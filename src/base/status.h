// How a step of a run ends: the run goes on, it ends through the exit prompt
// (after a failure, message already printed), or the process ends at once
// with an exit status. Library code returns a Status; only the driver acts.
#ifndef MOVRA_BASE_STATUS_H_
#define MOVRA_BASE_STATUS_H_

namespace movra {

// The exit statuses of the program, the one list of them. Scripts tell a
// failure (2) from a fatal failure (1) and from a run whose standard errors
// are not sound (3).
enum class ExitStatus : int {
  // Every table written from a valid covariance (or no covariance asked for).
  kOk = 0,
  // A fatal failure (nr::nrerror: memory exhausted, a numerical failure of
  // the minimiser), and a parameter block whose line label is not the one
  // expected.
  kFatal = 1,
  // A run that stops on a failure: through the exit prompt, or at once
  // because a result file or a report page cannot be created.
  kFailure = 2,
  // A command line that cannot be carried out (an unknown option, a missing
  // or wrong value, a second file argument): nothing has been written then.
  // The same number as kFailure.
  kUsage = 2,
  // Every table written, but the covariance matrix is not valid (a Hessian
  // that is singular, not positive definite or nearly singular): the
  // standard errors and intervals are missing or not sound.
  kInvalidCovariance = 3,
};

// The number the process ends with.
constexpr int exit_code(ExitStatus s) { return static_cast<int>(s); }

struct [[nodiscard]] Status {
  enum class Kind { kOk, kExitPrompt, kExit };
  Kind kind = Kind::kOk;
  ExitStatus code = ExitStatus::kOk;  // exit status for kExit

  static Status ok() { return {}; }
  static Status exit_prompt() { return {Kind::kExitPrompt, ExitStatus::kOk}; }
  static Status exit(ExitStatus code) { return {Kind::kExit, code}; }
  bool is_ok() const { return kind == Kind::kOk; }
};

}  // namespace movra

#endif  // MOVRA_BASE_STATUS_H_
