// Health expectancies by initial state and total expectancies.
//
// e_ij(x): expected years spent in live state j by someone in live state i
// at exact age x, by the trapezoidal rule over expectancy steps of
// tau = r * stepm / 12 years (r = estepm / stepm model steps) up to age 130:
//   e_ij(x) = sum over h = 0..nh-1 of (P_ij(h) + P_ij(h+1)) / 2 * tau,
// P_ij(h) the h-step probabilities from age x. Standard errors by the delta
// method with central differences of half-width delta[theta]. Layouts of
// the "e" and "t" files in docs/formats.md.
#ifndef MOVRA_INDICATORS_EXPECTANCIES_H_
#define MOVRA_INDICATORS_EXPECTANCIES_H_

#include <functional>
#include <vector>

#include "indicators/expectancy_variance.h"
#include "model/fitted_model.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Tables of the expectancies of one age, sized once for the youngest age
// of a range (which has the most steps), so that no age allocates.
struct ExpectancyWork {
  int hmax = 0;        // most expectancy steps of any age of the range
  nr::Arr3 H, Pp, Pm;  // h-step tables at p, p + delta, p - delta [1..ns][1..ns][0..hmax]
  nr::Arr3 G;          // gradients [0..hmax][1..npar][1..M], M = nlstate^2
  nr::Matrix e;        // e[i][j] at the age [1..nlstate][1..nlstate]
  nr::Matrix var;      // Var[m][m'] [1..M][1..M], pair m = (i - 1) * nlstate + j
  nr::Vector pp;       // perturbed parameters
  DeltaSumWork sum;
};

// Allocates the tables for ages from b0 up.
ExpectancyWork make_expectancy_work(const FittedModel& model, int estepm, int b0);

// Computes, at age x for combination k, e[i][j] (trapezoidal rule) and the
// delta-method covariance Var of the expectancies into ew.e and ew.var.
// Requires expectancy_steps_valid and x >= b0 of make_expectancy_work.
void expectancies_at(const FittedModel& model, int estepm, double x, int k, ExpectancyWork& ew,
                     Workspace& work, VarianceSum how = VarianceSum::kFactorised);

// Called with each age as its computation starts (a progress display).
using AgeProgress = std::function<void(int age)>;

// The health expectancies of combination k at the integer ages b0..b1.
struct HealthExpectancies {
  bool computed = false;  // false when the steps are not valid: no row
  int k = 1;
  int nlstate = 0;
  int b0 = 0, b1 = -1;
  nr::Arr3 e;    // e[i][j][a], [1..nlstate][1..nlstate][b0..max(b0, b1)]; NaN where not computed
  nr::Arr3 var;  // Var(e_ij) at a, the same layout
  // The total from each starting state, e_i.(a) = sum_j e_ij(a), and its
  // variance sum over j, j' of Cov(e_ij, e_ij'), the covariances of the
  // same gradients as the variances: [1..nlstate][b0..max(b0, b1)].
  nr::Matrix total;
  nr::Matrix total_var;
};

// Computes e_ij and its delta-method variance, and the totals e_i. with
// their variances, for combination k at the ages a = b0..b1, calling `progress` (when set) with
// each age before computing it.
HealthExpectancies health_expectancies(const FittedModel& model, int estepm, int b0, int b1, int k,
                                       Workspace& work, VarianceSum how = VarianceSum::kFactorised,
                                       const AgeProgress& progress = {});

// One age of the total expectancies.
struct TotalExpectancyRow {
  double age = 0;
  double total = 0;      // e.. = sum_j e.j
  double total_var = 0;  // Var(e..) = sum_ij Cov(e.i, e.j)
  nr::Vector e;          // e.j [1..nlstate]
  nr::Vector var;        // Var(e.j) [1..nlstate]
};

// The total expectancies of one combination.
struct TotalExpectancies {
  int nlstate = 0;
  std::vector<TotalExpectancyRow> rows;  // ages bage, bage+1, ... <= fage
};

// Computes the total expectancies of combination he.k for ages x = bage,
// bage+1, ... <= fage: weights w_i = stable prevalence PL[i][i] at x, or,
// when popbased is 1, popweights[(int)x][i][k]; e.j = sum_i w_i e_ij((int)x),
// e.. = sum_j e.j; Var(e..) = sum_ij ve[i][j][(int)x], Var(e.j) =
// ve[j][j][(int)x], ve from expectancy_variances. An age whose weights are
// missing has missing values. The ages (int)x must lie in he and ve.
TotalExpectancies total_expectancies(const HealthExpectancies& he, const nr::Arr3& ve,
                                     const FittedModel& model, double bage, double fage,
                                     int popbased, const nr::Arr3& popweights, Workspace& work);

}  // namespace movra

#endif  // MOVRA_INDICATORS_EXPECTANCIES_H_
