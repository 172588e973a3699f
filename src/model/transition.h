// Transition probabilities of the discrete-time Markov chain.
//
// States: live 1..nlstate, absorbing deaths nlstate+1..ns, ns = nlstate +
// ndeath. One step lasts stepm months. For a live origin i and a destination
// j != i, eta_ij = sum_c p[k0 + c - 1] * modelcov[c] (parameter layout in
// config/parameters.h) and
//   P(i->j) = exp(eta_ij) / (1 + sum_{k != i} exp(eta_ik)),
//   P(i->i) = 1 / (1 + sum_{k != i} exp(eta_ik)).
// Death rows are identity rows. modelcov[1] = 1, modelcov[2] = age in years,
// modelcov[2 + k] = value of model term k (age interactions times age).
// Matrices are [1..ns][1..ns]; nothing here allocates.
#ifndef MOVRA_MODEL_TRANSITION_H_
#define MOVRA_MODEL_TRANSITION_H_

#include "config/covariates.h"
#include "numeric/arrays.h"

namespace movra {

// The model's dimensions as the transition computations need them.
struct ModelDims {
  int nlstate = 2;
  int ndeath = 1;
  int ncovmodel = 2;
  int stepm = 1;
  int nstates() const { return nlstate + ndeath; }
  int npar() const { return nlstate * (nstates() - 1) * ncovmodel; }
};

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
