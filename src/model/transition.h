// Transition probabilities of the discrete-time Markov chain.
//
// States: live 1..nlstate, absorbing deaths nlstate+1..ns, ns = nlstate +
// ndeath. One step lasts stepm months. For a live origin i and a destination
// j != i, eta_ij = sum_c p[k0 + c - 1] * modelcov[c] (parameter layout in
// config/parameters.h) and
//   P(i->j) = exp(eta_ij) / (1 + sum_{k != i} exp(eta_ik)),
//   P(i->i) = 1 / (1 + sum_{k != i} exp(eta_ik)).
// A forbidden move i -> j (a structural zero) leaves the logit of its
// origin: its term is absent from the sum, so P(i->j) = 0 exactly at every
// age and for every covariate value, whatever its coefficients hold.
// Death rows are identity rows. modelcov[1] = 1, modelcov[2] = age in years,
// modelcov[2 + k] = value of model term k (age interactions times age).
// Matrices are [1..ns][1..ns]; nothing here allocates.
#ifndef MOVRA_MODEL_TRANSITION_H_
#define MOVRA_MODEL_TRANSITION_H_

#include <array>
#include <cstdint>

#include "config/covariates.h"
#include "numeric/arrays.h"

namespace movra {

// The model's dimensions as the transition computations need them.
struct ModelDims {
  int nlstate = 2;
  int ndeath = 1;
  int ncovmodel = 2;
  int stepm = 1;
  // The forbidden moves: bit j of forbidden_to[i] set when i -> j is
  // forbidden (i live, j != i; a run has at most 9 states).
  std::array<std::uint16_t, 10> forbidden_to{};
  int nstates() const { return nlstate + ndeath; }
  int npar() const { return nlstate * (nstates() - 1) * ncovmodel; }
  bool forbidden(int i, int j) const {
    return i >= 1 && i < static_cast<int>(forbidden_to.size()) && j >= 0 && j < 16 &&
           ((forbidden_to[static_cast<std::size_t>(i)] >> j) & 1U) != 0;
  }
  bool any_forbidden() const {
    for (const std::uint16_t m : forbidden_to)
      if (m != 0) return true;
    return false;
  }
};

// Marks i -> j forbidden in `dims` (i live, j a state other than i).
inline void forbid_move(ModelDims& dims, int i, int j) {
  dims.forbidden_to[static_cast<std::size_t>(i)] =
      static_cast<std::uint16_t>(dims.forbidden_to[static_cast<std::size_t>(i)] | (1U << j));
}

// The fewest steps in which the chain of `dims` goes from state `from` to
// state `to` through the moves it allows (a live state may always stay, a
// death state never leaves): 0 when from == to, -1 when it never does.
int fewest_steps(const ModelDims& dims, int from, int to);

// Work matrices shared by every transition computation, allocated once.
struct Workspace {
  nr::Matrix pmmij, oldm, newm, savm;  // [1..ns][1..ns]
  nr::Vector modelcov;                 // [1..ncovmodel]
};

// Allocates the work matrices for `dims`.
Workspace make_workspace(const ModelDims& dims);

// Fills `out` with the one-step probabilities for `modelcov` and `p`, and
// returns it. `p` is indexed 1..npar. A row in which some exp(eta) overflows
// gets its limiting probabilities (computed with the largest predictor
// factored out) instead of inf * 0; every other row is computed exactly as
// the formula above reads.
nr::Matrix& pmij(nr::Matrix& out, const nr::Vector& modelcov, const ModelDims& dims,
                 const double* p1);

// out[i][k] = sum_{j=ncl..nch} in[i][j] * b[j][k], i = nrl..nrh,
// k = ncolol..ncoloh, accumulated in increasing j. out must differ from in, b.
nr::Matrix& matprod2(nr::Matrix& out, const nr::Matrix& in, int nrl, int nrh, int ncl, int nch,
                     int ncolol, int ncoloh, const nr::Matrix& b);

// Sets modelcov[1..ncovmodel] for covariate combination `ij` at `age`:
// 1, age, the codes of the terms' covariates in the combination, age
// interactions times age, products of the factors' codes.
void modelcov_combination(nr::Vector& modelcov, const CovTables& cov, int ij, double age);

// Fills table[i][j][h] (i, j = 1..ns, h = 0..H) with the probability of being
// in j at age + h*K*stepm/12 given i at `age`, for combination `ij`, with H
// periods of K steps; returns the table. The step's age comes from its
// position: age + ((h-1)*K + d - 1) * stepm / 12. Uses work.pmmij,
// work.oldm, work.savm and work.modelcov.
nr::Arr3& hpxij(nr::Arr3& table, int H, double age, int K, const double* p1, const ModelDims& dims,
                const CovTables& cov, int ij, Workspace& work);

}  // namespace movra

#endif  // MOVRA_MODEL_TRANSITION_H_
