#include "model/likelihood_gradient.h"

#include <algorithm>
#include <cstddef>

namespace movra {
namespace {

// The threshold below which the func formulas of mle 2 and 3 drop Q (the
// same test as log_contribution's).
inline bool q_small(double Q) { return !(Q > 1e-8); }

// modelcov for individual i at `age`, as the likelihood builds it.
void set_modelcov(nr::Vector& mc, const Survey& data, const ModelTerms& terms, int i, double age) {
  mc[1] = 1.0;
  mc[2] = age;
  for (int k = 1; k <= terms.cptcovn; ++k) mc[2 + k] = data.covar[terms.Tvar[k]][i];
  // Where Tage[k] is one of 1..cptcovn, this replaces the plain value stored by the loop above
  // with its product by age, so it must run second.
  for (int k = 1; k <= terms.cptcovage; ++k)
    mc[2 + terms.Tage[k]] = data.covar[terms.Tvar[terms.Tage[k]]][i] * age;
}

// Adds to g1 the derivative through the one-step matrix pm (row-major ns x
// ns) whose adjoint is mbar, computed from the covariates x[0..nc-1]: the
// multinomial logit of each live row (see likelihood_gradient.h).
void logit_backward(const double* pm, const double* mbar, const double* x, const ModelDims& dims,
                    double* g1) {
  const int ns = dims.nstates();
  const int nc = dims.ncovmodel;
  double* block = g1;
  // Only the first nlstate rows depend on parameters, so the adjoints of later rows add nothing to
  // g1.
  for (int i = 0; i < dims.nlstate; ++i) {
    const double* P = pm + static_cast<std::ptrdiff_t>(i) * ns;
    const double* B = mbar + static_cast<std::ptrdiff_t>(i) * ns;
    double s = 0.0;
    // The sum includes the diagonal entry, although it has no parameters, because raising one
    // logit lowers all the other probabilities of the row. With P = (0.9, 0.1) and B = (0, 1) in
    // row 0, s = 0.1 and the derivative for k = 1 is 0.1 * (1 - 0.1) = 0.09.
    for (int j = 0; j < ns; ++j) s += B[j] * P[j];
    for (int k = 0; k < ns; ++k) {
      // The skip comes before block advances, so the blocks are packed with no gap for the
      // diagonal.
      if (k == i) continue;
      const double e = P[k] * (B[k] - s);
      for (int c = 0; c < nc; ++c) block[c] += e * x[c];
      block += nc;
    }
  }
}

// One backward step of a chain: rbar_d += M rbar_{d+1}, mbar += r_d^T
// rbar_{d+1}.
inline void step_backward(const double* r, const double* m, const double* rb_next, double* rb,
                          double* mbar, int ns) {
  // rb_next must already be complete when this runs. Both outputs are added to, since rb may hold
  // the seed of a slot that reads this row, and mbar may collect several steps that use the same
  // matrix.
  for (int j = 0; j < ns; ++j) {
    const double rj = r[j];
    const double* mj = m + static_cast<std::ptrdiff_t>(j) * ns;
    double* bj = mbar + static_cast<std::ptrdiff_t>(j) * ns;
    double acc = 0.0;
    for (int k = 0; k < ns; ++k) {
      acc += mj[k] * rb_next[k];
      bj[k] += rj * rb_next[k];
    }
    rb[j] += acc;
  }
}

// Pieces of the backward pass handed out to the threads (as the forward
// pass's); the states up to which a matrix's adjoint lives on the stack.
constexpr std::size_t kBlocksPerPiece = 32;
constexpr std::size_t kMatricesPerPiece = 16;
constexpr std::size_t kMaxStatesOnStack = 8;

// The rows' adjoints of block b (the rows at rb[block_row[b]..]):
// rbar_d += M_d rbar_{d+1} from its last step down, summed as step_backward
// sums them.
void block_backward(const StepTable& t, std::size_t b, double* row_bar, int ns, std::size_t nn) {
  double* rb = row_bar + t.block_row[b];
  const int* step = &t.step_index[static_cast<std::size_t>(t.block_step[b])];
  for (int d = t.block_nsteps[b] - 1; d >= 0; --d) {
    const double* m = &t.mats[static_cast<std::size_t>(step[d]) * nn];
    const double* next = rb + static_cast<std::ptrdiff_t>(d + 1) * ns;
    double* cur = rb + static_cast<std::ptrdiff_t>(d) * ns;
    for (int j = 0; j < ns; ++j) {
      const double* mj = m + static_cast<std::ptrdiff_t>(j) * ns;
      double acc = 0.0;
      for (int k = 0; k < ns; ++k) acc += mj[k] * next[k];
      cur[j] += acc;
    }
  }
}

// One use of a matrix: mbar[j][k] += r[j] rbar_next[k].
inline void matrix_use(const double* r, const double* rb_next, double* mbar, int ns) {
  for (int j = 0; j < ns; ++j) {
    const double rj = r[j];
    double* bj = mbar + static_cast<std::ptrdiff_t>(j) * ns;
    for (int k = 0; k < ns; ++k) bj[k] += rj * rb_next[k];
  }
}

// The gradient through interval mi of individual i, computed directly
// (forward rows and matrices kept, then walked backwards).
void direct_interval(const Likelihood& lik, const double* p1, int i, int mi, int D, double cp,
                     double cq, double* g1, GradientWork& gw, Workspace& work) {
  const Survey& data = *lik.data;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const int nc = dims.ncovmodel;
  const auto nn = static_cast<std::size_t>(ns) * static_cast<std::size_t>(ns);
  const int a = data.mw[mi][i];
  const int s1 = data.s[a][i];
  const int s2 = data.s[data.mw[mi + 1][i]][i];
  // With D <= 0 the chain is the starting row alone, both loops over d are skipped and g1 is left
  // as it was.
  const int steps = std::max(D, 0);
  const auto need_rows = static_cast<std::size_t>(steps + 1) * static_cast<std::size_t>(ns);
  // The four buffers grow together, so the size of rows answers for all of them as long as gw
  // stays with one likelihood. They are never shrunk, and may therefore be longer than this
  // interval needs.
  if (gw.rows.size() < need_rows) {
    gw.rows.resize(need_rows);
    gw.bar.resize(need_rows);
    gw.mats.resize(static_cast<std::size_t>(steps) * nn);
    gw.covs.resize(static_cast<std::size_t>(steps) * static_cast<std::size_t>(nc));
  }
  double* rows = gw.rows.data();
  for (int j = 0; j < ns; ++j) rows[j] = (j + 1 == s1) ? 1.0 : 0.0;
  const double age0 = data.agev[a][i];
  for (int d = 0; d < steps; ++d) {
    // stepm counts months and age counts years: with stepm = 3, step d = 2 is taken at age0 + 0.5.
    set_modelcov(gw.modelcov, data, lik.cov->terms, i, age0 + (d * dims.stepm) / 12.0);
    const nr::Matrix& pm = pmij(work.pmmij, gw.modelcov, dims, p1);
    double* m = gw.mats.data() + static_cast<std::size_t>(d) * nn;
    // The matrix is copied because the next step hands the same work.pmmij to pmij, while the
    // backward walk needs every step's matrix.
    for (int j = 1; j <= ns; ++j)
      for (int k = 1; k <= ns; ++k) m[(j - 1) * ns + k - 1] = pm[j][k];
    for (int c = 1; c <= nc; ++c)
      gw.covs[static_cast<std::size_t>(d * nc + c - 1)] = gw.modelcov[c];
    const double* cur = rows + static_cast<std::ptrdiff_t>(d) * ns;
    double* next = rows + static_cast<std::ptrdiff_t>(d + 1) * ns;
    for (int k = 0; k < ns; ++k) {
      double acc = 0.0;
      for (int j = 0; j < ns; ++j) acc += cur[j] * m[j * ns + k];
      next[k] = acc;
    }
  }
  double* bar = gw.bar.data();
  // Clearing is needed on each call, as bar still holds the adjoints of the previous interval.
  std::fill(bar, bar + need_rows, 0.0);
  // For D = 3, cp lands on row 3 and cq on row 2. For D <= 0 both land on row 0, and adding keeps
  // the two when they share an entry.
  bar[static_cast<std::size_t>(steps * ns + s2 - 1)] += cp;
  bar[static_cast<std::size_t>(std::max(D - 1, 0) * ns + s2 - 1)] += cq;
  std::vector<double>& mbar = gw.mat_bar;  // the first nn entries as scratch
  for (int d = steps - 1; d >= 0; --d) {
    // Each step here has its own matrix and covariates, so its adjoint starts from zero and is
    // spent before the next step.
    std::fill(mbar.begin(), mbar.begin() + static_cast<std::ptrdiff_t>(nn), 0.0);
    const double* m = gw.mats.data() + static_cast<std::size_t>(d) * nn;
    step_backward(rows + static_cast<std::ptrdiff_t>(d) * ns, m,
                  bar + static_cast<std::ptrdiff_t>(d + 1) * ns,
                  bar + static_cast<std::ptrdiff_t>(d) * ns, mbar.data(), ns);
    logit_backward(m, mbar.data(), gw.covs.data() + static_cast<std::size_t>(d * nc), dims, g1);
  }
}

}  // namespace

GradientWork make_gradient_work(const Likelihood& lik) {
  GradientWork gw;
  const int ns = lik.dims.nstates();
  const StepTable& t = lik.table;
  gw.cp.assign(static_cast<std::size_t>(lik.ncontrib) + 1, 0.0);
  gw.cq.assign(static_cast<std::size_t>(lik.ncontrib) + 1, 0.0);
  gw.row_bar.assign(t.rows.size(), 0.0);
  gw.mat_bar.assign(static_cast<std::size_t>(ns) * ns, 0.0);
  gw.modelcov = nr::vector(1, lik.dims.ncovmodel);
  // The uses of each matrix, blocks in increasing order and each block's
  // steps from its last: the order in which a serial walk of the blocks
  // adds to the matrix's adjoint.
  const std::size_t nmat = t.mat_age.size();
  gw.use_first.assign(nmat + 1, 0);
  for (std::size_t b = 0; b < t.block_row.size(); ++b) {
    const int* step = &t.step_index[static_cast<std::size_t>(t.block_step[b])];
    for (int d = 0; d < t.block_nsteps[b]; ++d)
      ++gw.use_first[static_cast<std::size_t>(step[d]) + 1];
  }
  for (std::size_t m = 0; m < nmat; ++m) gw.use_first[m + 1] += gw.use_first[m];
  gw.use_row.assign(gw.use_first[nmat], 0);
  std::vector<std::size_t> fill(gw.use_first.begin(), gw.use_first.end() - (nmat > 0 ? 1 : 0));
  for (std::size_t b = 0; b < t.block_row.size(); ++b) {
    const int* step = &t.step_index[static_cast<std::size_t>(t.block_step[b])];
    for (int d = t.block_nsteps[b] - 1; d >= 0; --d)
      gw.use_row[fill[static_cast<std::size_t>(step[d])]++] =
          t.block_row[b] + static_cast<std::size_t>(d) * static_cast<std::size_t>(ns);
  }
  gw.mat_grad.assign(nmat * static_cast<std::size_t>(lik.dims.npar()), 0.0);
  return gw;
}

void log_contribution_partials(int mle, bool death, double P, double Q, double beta, double* dp,
                               double* dq) {
  // d log(P - Q) and d log((1+beta) P - beta Q).
  auto death_formula = [&] {
    *dp = 1.0 / (P - Q);
    *dq = -*dp;
  };
  auto interpolated = [&] {
    // With P = 0.8, Q = 0.6 and beta = 0.5, den = 1.2 - 0.3 = 0.9, giving dP = 1.5 / 0.9 = 1.667
    // and dQ = -0.5 / 0.9 = -0.556.
    const double den = (1 + beta) * P - beta * Q;
    *dp = (1 + beta) / den;
    *dq = -beta / den;
  };
  auto log_p = [&] {
    *dp = 1.0 / P;
    *dq = 0.0;
  };
  switch (mle) {
    case 1:
      if (death) return death_formula();
      return interpolated();
    case 2:
      // The factor 1 + beta is a constant inside the log and drops out of the derivative. A NaN Q
      // also takes this branch, since q_small negates the comparison.
      if (q_small(Q)) return log_p();  // log((1+beta) P)
      return interpolated();
    // The formula is (1+beta) log P - beta log Q, so the two derivatives separate.
    case 3:
      if (q_small(Q)) return log_p();
      *dp = (1 + beta) / P;
      *dq = -beta / Q;
      return;
    case 4:
      if (death) return death_formula();
      return log_p();
    default:
      return log_p();
  }
}

double func_gradient(Likelihood& lik, const double* p1, double* g1, Workspace& work,
                     GradientWork& gw) {
  const double value = func(lik, p1, work);

  const Survey& data = *lik.data;
  const ModelDims& dims = lik.dims;
  const int ns = dims.nstates();
  const int npar = dims.npar();
  std::fill(g1, g1 + npar, 0.0);
  // dF/dlambda = -2 N w / W; then dF/dP and dF/dQ of each group (its total
  // weight) and of each slot computed directly.
  const double scale = -2.0 * static_cast<double>(lik.ncount) / lik.wsum;
  StepTable& t = lik.table;
  const auto slot_partials = [&](int i, int mi, int slot) {
    const int s2 = data.s[data.mw[mi + 1][i]][i];
    const double beta = static_cast<double>(data.bh[mi][i]) / dims.stepm;
    double dp = 0.0, dq = 0.0;
    log_contribution_partials(lik.mle, s2 > dims.nlstate, lik.pout[slot], lik.qout[slot], beta, &dp,
                              &dq);
    gw.cp[static_cast<std::size_t>(slot)] = scale * individual_weight(lik, i) * dp;
    gw.cq[static_cast<std::size_t>(slot)] = scale * individual_weight(lik, i) * dq;
  };

  if (t.active) {
    // The groups' adjoints on the rows they read.
    std::fill(gw.row_bar.begin(), gw.row_bar.end(), 0.0);
    for (std::size_t g = 0; g < t.group_prow.size(); ++g) {
      double dp = 0.0, dq = 0.0;
      log_contribution_partials(lik.mle, t.group_death[g] != 0, t.group_p[g], t.group_q[g],
                                t.group_beta[g], &dp, &dq);
      const double sw = scale * t.group_weight[g];
      gw.row_bar[static_cast<std::size_t>(t.group_prow[g])] += sw * dp;
      gw.row_bar[static_cast<std::size_t>(t.group_qrow[g])] += sw * dq;
    }
    // The rows' adjoints, each block backwards from its last step:
    // rbar_d += M_d rbar_{d+1}. Blocks are independent.
    const auto nn = static_cast<std::size_t>(ns) * static_cast<std::size_t>(ns);
    likelihood_pieces(lik, work, t.block_row.size(), kBlocksPerPiece,
                      [&t, &gw, ns, nn](Workspace&, std::size_t begin, std::size_t end) {
                        for (std::size_t b = begin; b < end; ++b)
                          block_backward(t, b, gw.row_bar.data(), ns, nn);
                      });
    // Each matrix's adjoint, Mbar = sum of r_d^T rbar_{d+1} over its uses
    // in their fixed order, through its logit into the matrix's own share
    // of the gradient. Matrices are independent.
    const auto np = static_cast<std::size_t>(npar);
    likelihood_pieces(lik, work, t.mat_age.size(), kMatricesPerPiece,
                      [&](Workspace& w, std::size_t begin, std::size_t end) {
                        double mbar[kMaxStatesOnStack * kMaxStatesOnStack];
                        std::vector<double> heap;
                        double* mb = mbar;
                        if (nn > sizeof mbar / sizeof mbar[0]) {
                          heap.assign(nn, 0.0);
                          mb = heap.data();
                        }
                        nr::Vector& mc = w.modelcov;
                        for (std::size_t m = begin; m < end; ++m) {
                          std::fill(mb, mb + nn, 0.0);
                          for (std::size_t u = gw.use_first[m]; u < gw.use_first[m + 1]; ++u) {
                            const std::size_t r = gw.use_row[u];
                            matrix_use(&t.rows[r], &gw.row_bar[r + static_cast<std::size_t>(ns)],
                                       mb, ns);
                          }
                          double* gm = &gw.mat_grad[m * np];
                          std::fill(gm, gm + np, 0.0);
                          set_modelcov(mc, data, lik.cov->terms, t.mat_person[m], t.mat_age[m]);
                          logit_backward(&t.mats[m * nn], mb, &mc[1], dims, gm);
                        }
                      });
    // The matrices' shares summed in matrix order.
    for (std::size_t m = 0; m < t.mat_age.size(); ++m) {
      const double* gm = &gw.mat_grad[m * np];
      for (std::size_t k = 0; k < np; ++k) g1[k] += gm[k];
    }
  }
  // The intervals computed directly, in slot order.
  for (int i = 1; i <= data.imx; ++i) {
    int slot = lik.first[i];
    for (int mi = 1; mi < data.wav[i]; ++mi, ++slot) {
      if (t.active && t.slot_row[static_cast<std::size_t>(slot)] >= 0) continue;
      slot_partials(i, mi, slot);
      direct_interval(lik, p1, i, mi, interval_steps(lik, Evaluator::kFunc, mi, i),
                      gw.cp[static_cast<std::size_t>(slot)], gw.cq[static_cast<std::size_t>(slot)],
                      g1, gw, work);
    }
  }
  return value;
}

}  // namespace movra
