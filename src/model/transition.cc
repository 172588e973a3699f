#include "model/transition.h"

#include <array>
#include <cmath>

#include "data/combinations.h"

namespace movra {

int fewest_steps(const ModelDims& dims, int from, int to) {
  const int ns = dims.nstates();
  if (from == to) return 0;
  // Breadth first over the states; a death state has no move out.
  std::array<int, 16> dist;
  dist.fill(-1);
  std::array<int, 16> queue{};
  int head = 0, tail = 0;
  dist[static_cast<std::size_t>(from)] = 0;
  queue[static_cast<std::size_t>(tail++)] = from;
  while (head < tail) {
    const int a = queue[static_cast<std::size_t>(head++)];
    if (a > dims.nlstate) continue;
    for (int b = 1; b <= ns; ++b) {
      if (b == a || dims.forbidden(a, b) || dist[static_cast<std::size_t>(b)] >= 0) continue;
      dist[static_cast<std::size_t>(b)] = dist[static_cast<std::size_t>(a)] + 1;
      if (b == to) return dist[static_cast<std::size_t>(b)];
      queue[static_cast<std::size_t>(tail++)] = b;
    }
  }
  return -1;
}

Workspace make_workspace(const ModelDims& dims) {
  const int ns = dims.nstates();
  Workspace w;
  w.pmmij = nr::matrix(1, ns, 1, ns);
  w.oldm = nr::matrix(1, ns, 1, ns);
  w.newm = nr::matrix(1, ns, 1, ns);
  w.savm = nr::matrix(1, ns, 1, ns);
  w.modelcov = nr::vector(1, dims.ncovmodel);
  return w;
}

namespace {

// Row i of the one-step matrix when some exp(eta_ij) overflows: with m the
// largest of 0 and the eta_ij, P(i->j) = exp(eta_ij - m) / (exp(-m) +
// sum_k exp(eta_ik - m)) and P(i->i) = exp(-m) / (...). `block` is the row's
// first coefficient.
void overflowed_row(double* row, int i, const ModelDims& dims, const double* block,
                    const double* x) {
  const int ns = dims.nstates();
  const int nc = dims.ncovmodel;
  double m = 0.0;
  const double* b = block;
  for (int j = 1; j <= ns; ++j) {
    if (j == i) continue;
    if (dims.forbidden(i, j)) {
      b += nc;
      continue;
    }
    double eta = 0.0;
    for (int c = 0; c < nc; ++c) eta += b[c] * x[c];
    b += nc;
    row[j] = eta;
    if (eta > m) m = eta;
  }
  double s = std::exp(-m);
  row[i] = s;
  for (int j = 1; j <= ns; ++j) {
    if (j == i) continue;
    row[j] = dims.forbidden(i, j) ? 0.0 : std::exp(row[j] - m);
    s += row[j];
  }
  for (int j = 1; j <= ns; ++j) row[j] /= s;
}

}  // namespace

nr::Matrix& pmij(nr::Matrix& out, const nr::Vector& modelcov, const ModelDims& dims,
                 const double* p1) {
  const int ns = dims.nstates();
  const int nc = dims.ncovmodel;
  const double* x = &modelcov[1];
  // Linear predictors, blocks in parameter order: origin i, destinations
  // j != i in increasing order, coefficients summed in increasing c.
  const double* block = p1;  // p1 points at p[1]
  for (int i = 1; i <= dims.nlstate; ++i) {
    double* row = out.row(i) - 1;  // row[j] is out[i][j]
    const double* const row_block = block;
    const bool restricted = dims.forbidden_to[static_cast<std::size_t>(i)] != 0;
    // exp(eta_ij) for j != i, and their sum over j = 1..i-1 then i+1..ns.
    double s = 0.0;
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      if (restricted && dims.forbidden(i, j)) {
        // Not in the logit: an exact 0 (its coefficients are not read).
        row[j] = 0.0;
        block += nc;
        continue;
      }
      double eta = 0.0;
      for (int c = 0; c < nc; ++c) eta += block[c] * x[c];
      block += nc;
      const double e = std::exp(eta);
      row[j] = e;
      s += e;
    }
    if (s == HUGE_VAL) {
      // An exp overflowed: inf * 0 would make the row not a number. Scale
      // numerator and denominator by exp(-m), m the largest predictor, which
      // gives the limit (probability 1 shared among the largest ones).
      overflowed_row(row, i, dims, row_block, x);
      continue;
    }
    // Staying in i is the reference outcome.
    const double stay = 1.0 / (1.0 + s);
    row[i] = stay;
    for (int j = 1; j <= ns; ++j)
      if (j != i) row[j] *= stay;
  }
  for (int d = dims.nlstate + 1; d <= ns; ++d) {
    double* row = out.row(d) - 1;
    for (int j = 1; j <= ns; ++j) row[j] = 0.0;
    row[d] = 1.0;
  }
  return out;
}

nr::Matrix& matprod2(nr::Matrix& out, const nr::Matrix& in, int nrl, int nrh, int ncl, int nch,
                     int ncolol, int ncoloh, const nr::Matrix& b) {
  for (int i = nrl; i <= nrh; ++i) {
    for (int k = ncolol; k <= ncoloh; ++k) {
      double acc = 0.0;
      for (int j = ncl; j <= nch; ++j) acc += in[i][j] * b[j][k];
      out[i][k] = acc;
    }
  }
  return out;
}

void modelcov_combination(nr::Vector& modelcov, const CovTables& cov, int ij, double age) {
  modelcov[1] = 1.0;
  modelcov[2] = age;
  for (int k = 1; k <= cov.terms.cptcovn; ++k)
    modelcov[2 + k] = comb_code_of_covariate(cov, ij, cov.terms.Tvar[k]);
  for (int k = 1; k <= cov.terms.cptcovage; ++k) modelcov[2 + cov.terms.Tage[k]] *= age;
  for (int k = 1; k <= cov.terms.cptcovprod; ++k)
    modelcov[2 + cov.terms.Tprod[k]] = comb_code_of_covariate(cov, ij, cov.terms.Tvard[k][1]) *
                                       comb_code_of_covariate(cov, ij, cov.terms.Tvard[k][2]);
}

nr::Arr3& hpxij(nr::Arr3& table, int H, double age, int K, const double* p1, const ModelDims& dims,
                const CovTables& cov, int ij, Workspace& work) {
  const int ns = dims.nstates();
  for (int i = 1; i <= ns; ++i)
    for (int j = 1; j <= ns; ++j) {
      work.oldm[i][j] = (i == j) ? 1.0 : 0.0;
      table[i][j][0] = work.oldm[i][j];
    }
  for (int h = 1; h <= H; ++h) {
    for (int d = 1; d <= K; ++d) {
      const double step_age = age + ((h - 1) * K + d - 1) * dims.stepm / 12.0;
      modelcov_combination(work.modelcov, cov, ij, step_age);
      pmij(work.pmmij, work.modelcov, dims, p1);
      matprod2(work.savm, work.oldm, 1, ns, 1, ns, 1, ns, work.pmmij);
      work.oldm.swap(work.savm);
    }
    for (int i = 1; i <= ns; ++i)
      for (int j = 1; j <= ns; ++j) table[i][j][h] = work.oldm[i][j];
  }
  return table;
}

}  // namespace movra
