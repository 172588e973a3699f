// The Hessian of the objective at the estimate by central finite differences,
// and its inverse, the covariance matrix of the parameters.
//
// The objective (`func`) is minus twice the log-likelihood, so every second
// difference is halved: the result is the Hessian of minus the log-likelihood. Vectors and matrices
// are indexed from 1 (parameters 1..npar, in the layout of config/parameters.h); the objective
// receives the address of element 1.
//
// The step of each parameter is searched on a decimal grid d0*k*10^l
// (k = 1..9, l = 0..20) so that the objective moves by a moderate amount;
// the chosen steps become the scales `delta` that the variance computations
// reuse. The order of the evaluations is fixed, so the results reproduce.
//
// Fatal: a zero row in the matrix to decompose ends the process through
// nr::nrerror with "Singular matrix in routine ludcmp" (exit status 1).
#ifndef MOVRA_MODEL_HESSIAN_H_
#define MOVRA_MODEL_HESSIAN_H_

#include <vector>

#include "numeric/arrays.h"
#include "numeric/powell.h"
#include "numeric/sink.h"

namespace movra {

// Work vector of the step searches (a copy of p, 1..npar), allocated once.
struct HessWork {
  nr::Vector q;
};

// Allocates the work vector for `npar` parameters.
HessWork make_hess_work(int npar);

// What the Hessian says about the estimate.
struct HessianVerdict {
  bool computed = false;           // hesscov ran (mle != 0)
  bool positive_definite = false;  // the Hessian has a Cholesky factor
  // The parameters i (increasing) whose variance matcov[i][i] is not a
  // positive number: their standard errors are not numbers.
  std::vector<int> nonpositive_variances;
};

// Computes the Hessian of func/2 at p[1..npar] (diagonal first, which sets
// delta[1..npar] to the chosen steps, then the off-diagonal elements), prints
// it, and writes its inverse into matcov[1..npar][1..npar]. Progress and the
// Hessian go to the console and the log of `out`. Warns there when the
// Hessian is not positive definite (the variances are then not all
// positive, and those that are not are listed) and goes on. Returns the
// verdict. Ends the process on a singular matrix.
HessianVerdict hesscov(nr::Matrix& matcov, const nr::Vector& p, int npar, nr::Vector& delta,
                       double ftolhess, const Objective& func, Sink& out);

// Returns the second difference (halved) of func in parameter `theta` and
// sets delta[theta] to the step retained by the search that starts at d0.
// A search that retains no step (it ended in the first decade) falls back to
// the first trial step d0, with a warning on the console and in the log.
double hessii(const nr::Vector& p, int npar, double d0, int theta, nr::Vector& delta,
              const Objective& func, HessWork& work, Sink& out);

// Returns the mixed second difference (halved) of func in parameters
// theta1 != theta2 with half-steps delta[theta]/2.
double hessij(const nr::Vector& p, int npar, const nr::Vector& delta, int theta1, int theta2,
              const Objective& func, HessWork& work);

// Crout's LU decomposition of a[1..n][1..n] in place with implicit partial
// pivoting: the row permutation in indx[1..n], its parity (+1/-1) in *d.
// Ends the process when a row is all zeros.
void ludcmp(nr::Matrix& a, int n, nr::IVector& indx, double* d);

// Solves a x = b with the decomposition from ludcmp; b[1..n] becomes x.
void lubksb(const nr::Matrix& a, int n, const nr::IVector& indx, nr::Vector& b);

}  // namespace movra

#endif  // MOVRA_MODEL_HESSIAN_H_
