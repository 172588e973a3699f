// Delta-method variances of the prevalence-weighted health expectancies and
// the weighted probabilities of dying (total mortality).
//
// Conventions: the fitted model's parameters p[1..npar] with their
// finite-difference steps delta[1..npar] and covariance matrix
// covmat[1..npar][1..npar]; live states 1..nlstate, deaths
// nlstate+1..nlstate+ndeath; ages in years; stepm and estepm in months. One
// expectancy step is r = estepm / stepm model steps (integer division),
// tau = r * stepm / 12 years; from age x there are
//   nh = floor((130 - x) * 12 / stepm + 0.5) / r
// expectancy steps up to age 130. Nothing is computed unless
// estepm >= stepm > 0 (expectancy_steps_valid).
//
// The variance of a sum over steps h of quantities with gradients G[h]
// (npar x M) is the double sum over h, h' of tau^2 G[h]' V G[h']. It equals
//   (tau * S)' V (tau * S),  S = sum over h of G[h],
// which costs O(nh * npar * M) instead of O(nh^2 * M * npar^2); that is the
// form used. The literal double loop is kept for reference and comparison.
#ifndef MOVRA_INDICATORS_EXPECTANCY_VARIANCE_H_
#define MOVRA_INDICATORS_EXPECTANCY_VARIANCE_H_

#include <vector>

#include "config/covariates.h"
#include "model/fitted_model.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// How the double sum over steps is evaluated.
enum class VarianceSum {
  kFactorised,  // (tau S)' V (tau S), O(nh) per age
  kLiteral,     // sum over every pair (h, h') of tau^2 G[h]' V G[h'], O(nh^2)
};

// True when an expectancy step of estepm months is a whole number (>= 1)
// of model steps of stepm months.
inline bool expectancy_steps_valid(int estepm, int stepm) { return estepm >= stepm && stepm > 0; }

// Scratch for the sums, sized for npar parameters and M quantities, so that
// no age allocates.
struct DeltaSumWork {
  nr::Matrix S;  // [1..npar][1..M]
  nr::Matrix A;  // [1..M][1..npar]
  nr::Matrix B;  // [1..M][1..M]
};
DeltaSumWork make_delta_sum_work(int npar, int M);

// out[m][m'] = sum over h, h' in hlo..hhi of tau^2 (G[h]' V G[h'])[m][m'],
// m, m' = 1..M, with G[h][theta][m] (theta = 1..npar). `how` selects the
// factorised form or the literal double loop (A = G[h]' V, B = A G[h'],
// accumulated with m outer, m' inner). out is [1..M][1..M].
void delta_double_sum(const nr::Arr3& G, int hlo, int hhi, const nr::Matrix& V, int npar, int M,
                      double tau, nr::Matrix& out, DeltaSumWork& work,
                      VarianceSum how = VarianceSum::kFactorised);

// Tables of the variance computation of one age, sized once for the
// youngest age of a range.
struct VarianceWork {
  int hmax = 0;
  nr::Arr3 H;         // h-step table [1..ns][1..ns][0..hmax]; at the estimates after variance_at
  nr::Arr3 G;         // gradients [0..hmax][1..npar][1..nlstate]
  nr::Matrix gp, gm;  // weighted probabilities at p +- delta [0..hmax][1..nlstate]
  nr::Matrix D;       // gradients of the death probabilities [1..npar][nlstate+1..ns]
  nr::Matrix DV;      // D' V [nlstate+1..ns][1..npar]
  nr::Matrix VD;      // covariance of the death probabilities [nlstate+1..ns]^2
  nr::Vector dp, dm;  // death probabilities at p +- delta [nlstate+1..ns]
  nr::Vector d;       // weighted death probabilities at the estimates
  nr::Vector w;       // weights at the estimates [1..nlstate]
  nr::Vector pp;      // perturbed parameters 1..npar
  nr::Matrix var;     // Cov(e.i, e.j) [1..nlstate][1..nlstate]
  nr::Matrix PL;      // stable prevalence [1..nlstate][1..nlstate] (alloc_pl)
  DeltaSumWork sum;
};

// Allocates the tables for ages from b0 up.
VarianceWork make_variance_work(const FittedModel& model, int estepm, double b0);

// At age x for combination k: var = Cov(e.i, e.j) of e.j = tau * sum over
// h = 0..nh of p.j(h), p.j(h) = sum_i w_i p_ij(h); VD, the covariance of the
// weighted probabilities d of dying within one expectancy step; d and the
// weights w at the estimates, and H at the estimates. Weights: the stable
// prevalence PL[i][i] at x (tolerance kPrevalimTol) for each parameter
// vector, or, when popbased is 1, the fixed popweights[(int)x][i][k]; a
// weight without data makes the values missing. Requires
// expectancy_steps_valid and x >= b0 of make_variance_work.
void variance_at(const FittedModel& model, int estepm, double x, int k, int popbased,
                 const nr::Arr3& popweights, VarianceWork& vw, Workspace& work,
                 VarianceSum how = VarianceSum::kFactorised);

// One age of the variances of the weighted expectancies.
struct VarianceRow {
  double age = 0;
  nr::Matrix cov;        // Cov(e.i, e.j) [1..nlstate][1..nlstate]
  nr::Vector death;      // weighted probability of dying within one step [nlstate+1..ns]
  nr::Vector death_var;  // its variance (VD[j][j])
  nr::Vector w;          // weights w_i [1..nlstate]
  nr::Matrix p_death;    // p_ij over one expectancy step [1..nlstate][nlstate+1..ns]
};

// The variances of the weighted expectancies e.j of combination k.
struct ExpectancyVariances {
  bool computed = false;  // false when the steps are not valid: no row
  int k = 1;
  int popbased = 0;  // 1: weights from the observed prevalence
  int estepm = 0;
  int nlstate = 0, ns = 0;
  std::vector<VarianceRow> rows;  // ages bage, bage+1, ... <= fage
  nr::Arr3 ve;  // ve[i][j][a] = Cov(e.i, e.j) at a = (int)age, a = (int)bage..; NaN elsewhere
};

// Computes the covariances of the prevalence-weighted expectancies e.j(x)
// and the weighted probabilities of dying for combination k, at the ages
// x = bage, bage+1, ... <= fage, with the weights of variance_at. `ve`
// covers (int)bage..max((int)bage, (int)fage).
ExpectancyVariances expectancy_variances(const FittedModel& model, int estepm, double bage,
                                         double fage, int k, int popbased,
                                         const nr::Arr3& popweights, Workspace& work,
                                         VarianceSum how = VarianceSum::kFactorised);

// Stable-prevalence weights w[1..nlstate] = PL[i][i] at `age` for
// combination k and parameters p1 (pointing at p[1]).
void stable_weights(nr::Matrix& PL, const ModelDims& dims, const CovTables& cov, const double* p1,
                    double age, double tol, int k, Workspace& work, nr::Vector& w);

}  // namespace movra

#endif  // MOVRA_INDICATORS_EXPECTANCY_VARIANCE_H_
