// Derivative-free minimisation of a function of n variables by Powell's
// direction-set method, with its one-dimensional tools: bracketing
// (`mnbrak`), Brent's parabolic/golden-section search (`brent`) and the line
// minimisation along a direction (`linmin` on its restriction `f1dim`).
//
// Conventions: vectors are index-ranged over 1..n; the objective receives the
// address of element 1 (`p.data()`), so it reads p1[0] .. p1[n-1]. The
// direction set xi[1..n][1..n] holds direction i in column i.
//
// The order of the objective evaluations is fixed by the algorithms below
// (the textbook methods with a few deliberate variations, noted where they
// are), so the estimates and every result derived from them reproduce.
//
// Every iteration reports to the console and the log through `Progress`
//   "\nPowell iter=%d -2*LL=%.12f %ld sec. %ld sec." and " %d %.12f" per
//   parameter, then "\n";
// and while iter <= 3 a forecast of the end of the run after 10, 20 and 30
// iterations. Each direction number and each Brent iteration ("." ) is
// printed and flushed, so the console shows e.g. "1.....2......3....".
// The iteration is also handed to a hook as it is made (the iterations file
// writes its row from it), so that a long minimisation shows its progress
// in every output while it runs.
//
// A fatal condition ends the process through nr::nrerror (exit status 1):
// "Too many iterations in brent". Reaching the iteration limit of powell is
// returned to the caller (kPowellMaxIterations), who ends the run.
#ifndef MOVRA_NUMERIC_POWELL_H_
#define MOVRA_NUMERIC_POWELL_H_

#include <functional>

#include "base/clock.h"
#include "numeric/arrays.h"
#include "numeric/progress.h"

namespace movra {

// The objective: `p1` points at element 1 of a parameter vector 1..n.
// Calling it must not allocate (it is evaluated thousands of times).
using Objective = std::function<double(const double* p1)>;

// A function of one variable (the restriction of the objective to a line).
using Function1 = std::function<double(double)>;

// Receives iteration `iter` as it starts: -2 log L there (`fret`), the
// seconds since the start of the run, and the point p[1..n].
using IterationHook =
    std::function<void(int iter, double fret, long total_sec, const nr::Vector& p, int n)>;

// The clock the minimiser keeps and the hook of its iterations.
struct PowellIo {
  IterationHook on_iteration;  // may be empty
  TimeVal start_time;          // start of the run
  // In: the time of the last report before the minimisation (the run's start
  // for the first estimation); out: the time of the last iteration line.
  TimeVal curr_time;
  TimeVal last_time;          // the time of the previous iteration line
  TimeVal (*clock)() = &now;  // the wall clock (tests give a fixed one)
  // The point that the iteration lines print and the hook receives, from
  // the minimiser's x[1..n]: it returns that point and sets *shown_n to its
  // size. Empty: x itself. (A minimisation over the free parameters of a
  // larger vector shows the larger vector.)
  std::function<const nr::Vector&(const nr::Vector& x, int n, int* shown_n)> shown;
};

// The line state of `linmin` for `f1dim`: start point, direction and a
// scratch trial point, all 1..ncom. Allocated once per minimisation so that
// no objective evaluation allocates.
struct LineWork {
  int ncom = 0;
  nr::Vector pcom, xicom, xt;
  const Objective* nrfunc = nullptr;
};

// Allocates the line state for `n` variables.
LineWork make_line_work(int n);

// The iterations powell makes at most.
inline constexpr int kPowellMaxIterations = 200;

// Why powell returned.
enum class PowellStop {
  kTolerance,       // one iteration changed the value by at most ftol relative
  kIterationLimit,  // kPowellMaxIterations iterations without that
};

// How powell ended: the reason and the relative change of the value in the
// last iteration, 2 |fp - fret| / (|fp| + |fret|) (0 when both are 0).
struct PowellEnd {
  PowellStop stop = PowellStop::kTolerance;
  double relative_change = 0.0;
};

// Minimises `func` from p[1..n] with the direction set xi (the identity on
// entry; updated in place). Stops when one iteration decreases the value by
// at most ftol relative: 2|fp - fret| <= ftol (|fp| + |fret|), or after
// kPowellMaxIterations iterations. On return p holds the last point, *fret
// the value there and *iter the last iteration's number. Progress goes to
// the console and the log of `out`. Returns why it stopped.
PowellEnd powell(nr::Vector& p, nr::Matrix& xi, int n, double ftol, int* iter, double* fret,
                 const Objective& func, PowellIo& io, const Progress& out);

// Moves p[1..n] to the minimum of `func` along the direction xi[1..n],
// replaces xi by the displacement made and sets *fret to the value there.
// Uses `work` (from make_line_work(n)) for the line state; the dots of the
// line search go to `out`.
void linmin(nr::Vector& p, nr::Vector& xi, int n, double* fret, const Objective& func,
            LineWork& work, const Progress& out);

// The objective at pcom + x * xicom (built in work.xt; pcom and xicom stay).
double f1dim(double x, LineWork& work);

// Brackets a minimum of f: from *ax and *bx (in/out), finds *cx with
// f(bx) <= f(ax) and f(bx) <= f(cx) on return of the usual case; *fa, *fb, *fc
// are the values at the three points.
void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc,
            const Function1& f);

// Brent's method on the bracket (ax, bx, cx) with relative tolerance `tol`:
// returns the minimum value and sets *xmin to its abscissa. Prints one "."
// per iteration on the console and in the log of `out`, flushed. Ends the
// process after 200 iterations without convergence ("Too many iterations in
// brent").
double brent(double ax, double bx, double cx, const Function1& f, double tol, double* xmin,
             const Progress& out);

}  // namespace movra

#endif  // MOVRA_NUMERIC_POWELL_H_
