// How a step of a run ends: the run goes on, it ends through the exit prompt
// (after a failure, message already printed), or the process ends at once
// with an exit status. Library code returns a Status; only the driver acts.
#ifndef MOVRA_NUMERIC_STATUS_H_
#define MOVRA_NUMERIC_STATUS_H_

namespace movra {

// Exit status of a run that stops on a failure: through the exit prompt, or
// at once because a result file cannot be created. Scripts tell it from 0.
inline constexpr int kFailureExitStatus = 2;

// Exit status of a run ended by a fatal failure (nr::nrerror: memory
// exhausted, a numerical failure of the minimiser).
inline constexpr int kFatalExitStatus = 1;

// Exit status of a run that wrote every table, but whose covariance matrix
// is not valid (a Hessian that is singular, not positive definite or nearly
// singular): its standard errors and intervals are missing or not sound.
inline constexpr int kInvalidCovarianceExitStatus = 3;

struct [[nodiscard]] Status {
  enum class Kind { kOk, kExitPrompt, kExit };
  Kind kind = Kind::kOk;
  int code = 0;  // exit status for kExit

  static Status ok() { return {}; }
  static Status exit_prompt() { return {Kind::kExitPrompt, 0}; }
  static Status exit(int code) { return {Kind::kExit, code}; }
  bool is_ok() const { return kind == Kind::kOk; }
};

}  // namespace movra

#endif  // MOVRA_NUMERIC_STATUS_H_
