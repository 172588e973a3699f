// The analytic gradient of the objective func (model/likelihood.h): minus
// twice the rescaled log-likelihood F = -N/W * sum_slots 2 w_i lambda, with
// respect to p[1..npar].
//
// Reverse mode, written for this model. For each contribution lambda is a
// function of P (row s1 after D steps, entry s2) and Q (after D-1 steps)
// alone, so dF/dP and dF/dQ of every slot are scalars (the derivatives of
// the func formulas of log_contribution, for every mle). They are added to
// the adjoints of the rows they read; each chain of rows r_{d+1} = r_d M_d
// is then walked backwards:
//   rbar_d += M_d rbar_{d+1}   (rbar_d[j] += sum_k M_d[j][k] rbar_{d+1}[k]),
//   Mbar_d += r_d^T rbar_{d+1} (Mbar[j][k] += r_d[j] rbar_{d+1}[k]),
// and each one-step matrix's adjoint goes through the multinomial logit of
// its live rows i: with S_i = sum_j Mbar_ij P_ij, for every destination k !=
// i, dF/deta_ik = P_ik (Mbar_ik - S_i), and dF/dp[block(i,k) + c - 1] gets
// dF/deta_ik * modelcov[c] (the layout of config/parameters.h).
//
// With the step table the chains are its blocks and the matrices its
// distinct matrices, so a gradient costs a few table fills: the forward pass
// is func's own evaluation (on its threads), the backward pass adds about
// three times the work of the block rows and one pass over the matrices.
// Intervals computed directly (off the monthly grid, or no table) are
// walked one by one with their own rows and matrices kept in the gradient's
// scratch. The backward pass runs on the likelihood's threads in two
// passes that share nothing: the rows' adjoints block by block, then each
// matrix's adjoint from its uses in a fixed order (blocks increasing, steps
// decreasing) through its logit into a share of the gradient of its own;
// the shares are summed in matrix order, then the direct intervals in slot
// order are added on the calling thread. The gradient, like the value, is
// the same for any thread count.
//
// Only the func evaluator is differentiated (the minimiser's objective).
#ifndef MOVRA_MODEL_LIKELIHOOD_GRADIENT_H_
#define MOVRA_MODEL_LIKELIHOOD_GRADIENT_H_

#include <vector>

#include "model/likelihood.h"
#include "model/transition.h"

namespace movra {

// The scratch of the backward pass, sized once for a likelihood so that an
// evaluation allocates nothing (the direct intervals' buffers grow to the
// longest interval on first use).
struct GradientWork {
  std::vector<double> cp, cq;                 // 1..ncontrib: dF/dP and dF/dQ of each slot
  std::vector<double> row_bar;                // adjoints of the table's rows
  std::vector<double> mat_bar;                // adjoints of the table's matrices
  std::vector<double> rows, mats, covs, bar;  // one direct interval
  nr::Vector modelcov;                        // 1..ncovmodel
  // The uses of the table's matrices: matrix m is step d of some block at
  // use_row[u] = block_row[b] + d*ns for u = use_first[m]..use_first[m+1]-1
  // (blocks increasing, each block's steps decreasing); each matrix's share
  // of the gradient (npar entries) before the shares are summed in order.
  std::vector<std::size_t> use_first, use_row;
  std::vector<double> mat_grad;
};

// Sizes the scratch for `lik` (made by make_likelihood).
GradientWork make_gradient_work(const Likelihood& lik);

// Returns dlambda/dP and dlambda/dQ of the func formulas of
// log_contribution for the option `mle`, given whether s2 is a death, P, Q
// and beta; where a formula does not involve Q its derivative is 0.
void log_contribution_partials(int mle, bool death, double P, double Q, double beta, double* dp,
                               double* dq);

// Evaluates func(lik, p1, work) and, into g1[0..npar-1] (g1 is the address
// of g[1]), its gradient with respect to p[1..npar]. Returns the value (the
// same bits as func). A contribution that is not finite gives a gradient
// that is not finite either.
double func_gradient(Likelihood& lik, const double* p1, double* g1, Workspace& work,
                     GradientWork& gw);

}  // namespace movra

#endif  // MOVRA_MODEL_LIKELIHOOD_GRADIENT_H_
