// One-step transition probabilities with their covariance matrix by the
// delta method, and the confidence ellipses of pairs of them.
//
// Conventions. K = nlstate * ns one-step probabilities p(i->j), i live
// (1..nlstate), j any state (1..ns, staying included), numbered row by row:
// m = (i - 1) * ns + j. Parameters p[1..npar] and steps delta[1..npar] as in
// config/parameters.h; covmat is their npar x npar covariance. A gradient is
// the central difference G[t][m] = (P_m(p + d_t e_t) - P_m(p - d_t e_t)) *
// 0.5 / d_t, and the covariance of the probabilities is G' covmat G. Ages
// step by one year from bage while <= fage; a = (int)age indexes the tables.
// Ellipses are drawn in year^-1: probabilities and covariances are scaled
// by 12/stepm (once for a mean, twice for a covariance).
#ifndef MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_
#define MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_

#include <vector>

#include "config/covariates.h"
#include "config/parameters.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Work arrays of the delta method, allocated once per run of varprob.
struct OneStepWork {
  nr::Matrix G;       // [1..npar][1..K] gradient
  nr::Matrix U;       // [1..K][1..npar] G' covmat
  nr::Matrix W;       // [1..K][1..K]    G' covmat G
  nr::Vector gp, gm;  // [1..K] probabilities at p + d, p - d
  nr::Vector x;       // [1..npar] perturbed parameters
  nr::Vector prob;    // [1..K] probabilities at p
};

OneStepWork make_onestep_work(const ModelDims& dims);

// Computes, at `age` for combination `k`, the K one-step probabilities into
// ow.prob and their delta-method covariance matrix into ow.W (gradient in
// ow.G). Overwrites work.pmmij and work.modelcov; allocates nothing.
void onestep_delta_method(const ModelDims& dims, const CovTables& cov, const Parameters& params,
                          int k, double age, Workspace& work, OneStepWork& ow);

// The 2x2 covariance of two moves in year^-1, its eigen-decomposition and
// the numbers of the confidence ellipse x' cov^-1 x = 4. B = (k2, l2) is the
// horizontal axis, A = (k1, l1) the vertical one. Nothing is guarded:
// non-finite values are kept as they are.
struct Ellipse {
  double mB, mA;            // the two probabilities, p * 12 / stepm
  double vB, vA, cAB, cor;  // variances, covariance (scaled twice), correlation
  double lambda1, lambda2;  // larger and smaller eigenvalue
  double e11, e21, e12;     // first eigenvector (e11, e21); e12 = -e21
  double tang;              // e21 / e11
  // True when every number the curve is drawn from is finite.
  bool finite() const;
};

// The table of one age: the K probabilities, their covariance matrix and
// their correlation cor[m][n] = cov[m][n] / sqrt(cov[m][m]) / sqrt(cov[n][n]).
struct OneStepAgeRow {
  int age = 0;      // (int) of the age
  nr::Vector prob;  // [1..K]
  nr::Matrix cov;   // [1..K][1..K]
  nr::Matrix cor;   // [1..K][1..K]
};

struct EllipseAtAge {
  int age = 0;
  Ellipse e{};
};

// A pair of moves A = (k1 -> l1), B = (k2 -> l2), both leaving their state,
// with B after A in the numbering m; its ellipses at the ages that are
// multiples of 5, in increasing age.
struct OneStepPair {
  int k1 = 0, l1 = 0, k2 = 0, l2 = 0;
  std::vector<EllipseAtAge> ellipses;
};

struct OneStepCombination {
  std::vector<OneStepAgeRow> rows;  // ages bage, bage+1, ... <= fage
  std::vector<OneStepPair> pairs;   // every pair, in the order (k1, l1, k2, l2)
};

// The one-step probabilities of every combination k (combinations[k - 1]).
struct OneStepProbabilities {
  int nlstate = 0, ns = 0;
  std::vector<OneStepCombination> combinations;
};

// Computes, for every combination and age bage..fage (no age when the range
// is empty or not usable), the one-step probabilities with their covariance
// and correlation matrices, and the ellipse of every pair of moves at the
// ages that are multiples of 5. The ellipses of age a read the table of the
// last age whose integer part is a. Overwrites work.pmmij and work.modelcov.
OneStepProbabilities varprob(const Parameters& params, const ModelDims& dims, const CovTables& cov,
                             double bage, double fage, Workspace& work);

}  // namespace movra

#endif  // MOVRA_INDICATORS_ONE_STEP_PROBABILITIES_H_
