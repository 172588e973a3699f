// Quasi-Newton minimisation of a smooth function of n variables with its
// gradient: BFGS with a dense inverse-Hessian approximation H and a line
// search that satisfies the strong Wolfe conditions (the bracketing and
// zoom of Nocedal and Wright's "Numerical Optimization", algorithms 3.5 and
// 3.6, with safeguarded cubic interpolation).
//
// Conventions: vectors x[1..n] as elsewhere (nr::Vector); the callback
// receives the address of element 1 of the point and of the gradient, like
// Objective (numeric/powell.h), and returns the value. A value that is not
// finite is treated as +infinity: the line search shortens the step.
//
// Iteration k starts at x_k with value f_k and gradient g_k, moves along
// d = -H g_k to a point accepted by the line search, and updates H with s =
// x_{k+1} - x_k and y = g_{k+1} - g_k (skipped when y.s is not positive).
// H starts as the identity; before the first update it is scaled by y.s /
// y.y, and the first step is shortened to a largest component of 1 so that
// an unscaled gradient does not throw the search far away (or H starts
// from the differenced Hessian, see BfgsOptions).
//
// Stops (BfgsStop) when an iteration changes the value by at most ftol
// relative, 2 |f_k - f_{k+1}| <= ftol (|f_k| + |f_{k+1}|), and the
// predicted decrease of the next quasi-Newton step, g.H.g / 2, is at most
// gtol (|f| + 1): the change alone can be small far from the minimum on a
// flat stretch, the decrement alone is a guess of H. Stops also on a zero
// gradient, when no step along d decreases the value any more (the limit of
// the arithmetic), and after max_iterations. The order of the evaluations is
// fixed, so a minimisation reproduces exactly.
#ifndef MOVRA_NUMERIC_BFGS_H_
#define MOVRA_NUMERIC_BFGS_H_

#include <functional>

#include "numeric/arrays.h"

namespace movra {

// The function and its gradient: `x1` points at x[1] and `g1` at g[1] of
// vectors 1..n; returns f(x) and writes the gradient there.
using ObjectiveWithGradient = std::function<double(const double* x1, double* g1)>;

// Called with the value and the point at the start of iteration `iter` (1,
// 2, ...), and once for the point where the minimisation stopped: N
// iterations make N + 1 calls, each point once.
using BfgsHook = std::function<void(int iter, double f, const nr::Vector& x, int n)>;

struct BfgsOptions {
  double ftol = 1e-8;   // relative change of the value per iteration
  double gtol = 1e-12;  // predicted decrease g.H.g/2 relative to |f| + 1
  int max_iterations = 1000;
  int max_line_evaluations = 40;  // per line search
  double c1 = 1e-4, c2 = 0.9;     // sufficient decrease, curvature
  // Start H from the inverse of the Hessian at the start point, by forward
  // differences of the gradient (n more evaluations, steps
  // difference_step * max(1, |x_k|)), instead of the scaled identity: a
  // function whose variables have very different scales (an intercept and
  // an age slope) then needs a few iterations instead of a hundred, and
  // g.H.g is a trustworthy decrement from the start. When that Hessian is
  // not positive definite H starts as the inverse of its diagonal's
  // absolute values (the identity where the diagonal is 0).
  bool start_from_differences = false;
  double difference_step = 1e-5;
};

enum class BfgsStop {
  kConverged,     // value change and predicted decrease below the tolerances
  kZeroGradient,  // the gradient is exactly 0
  kNoDecrease,    // the line search found no lower value (arithmetic limit)
  kIterationLimit,
  kNotFinite,  // the value at the start is not finite
};

// The record of a minimisation.
struct BfgsResult {
  BfgsStop stop = BfgsStop::kConverged;
  int iterations = 0;            // iterations completed (steps taken)
  int evaluations = 0;           // calls of the function (each with its gradient)
  double f = 0.0;                // the value at the returned point
  double relative_change = 0.0;  // of the last iteration, as in the test above
  double decrement = 0.0;        // g.H.g / 2 at the returned point
};

// The stop reason in a few words ("relative change below ftol", ...).
const char* bfgs_stop_text(BfgsStop s);

// Minimises `fg` from x[1..n] (updated in place to the last accepted point)
// under `opt`, calling `hook` (when not empty) at each iteration. Allocates
// its work vectors once.
BfgsResult bfgs_minimise(nr::Vector& x, int n, const ObjectiveWithGradient& fg,
                         const BfgsOptions& opt, const BfgsHook& hook = {});

}  // namespace movra

#endif  // MOVRA_NUMERIC_BFGS_H_
