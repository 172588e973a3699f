// Health expectancies by initial state and total expectancies.
//
// e_ij(x): expected years spent in live state j by someone in live state i
// at exact age x, by the trapezoidal rule over expectancy steps of
// tau = r * stepm / 12 years (r = estepm / stepm model steps) up to age 130:
//   e_ij(x) = sum over h = 0..nh-1 of (P_ij(h) + P_ij(h+1)) / 2 * tau,
// P_ij(h) the h-step probabilities from age x. Standard errors by the delta
// method with central differences of half-width delta[theta].
//
// "e" file block (one per combination, after the combination heading):
//   "# Health expectancies", "# Age 1-1 (SE) 1-2 (SE) ..." then per age
//   "%3.0f" and, for i then j, " %9.4f (%.4f)".
// "t" file block: "#Total LEs with variances: e.. (std) e.1 (std) ..." then
//   per age " %4.0f", e.. and e.1 .. e.nlstate each as " %7.3f (%7.3f)".
#ifndef MOVRA_INDICATORS_EXPECTANCIES_H_
#define MOVRA_INDICATORS_EXPECTANCIES_H_

#include "indicators/expectancy_variance.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/textio.h"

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
ExpectancyWork make_expectancy_work(const ExpectancyModel& em, int b0);

// Computes, at age x for combination k, e[i][j] (trapezoidal rule) and the
// delta-method covariance Var of the expectancies into ew.e and ew.var.
// Requires estepm >= stepm > 0 and x >= b0 of make_expectancy_work.
void expectancies_at(const ExpectancyModel& em, double x, int k, ExpectancyWork& ew,
                     Workspace& work, VarianceSum how = VarianceSum::kFactorised);

// Fills eij[i][j][x] (i, j = 1..nlstate) for combination k and the integer
// ages x = b0..b1, and writes the block of the "e" file with the standard
// errors; prints one "%d|" mark per age on the console and in `log`, then a
// newline. eij must cover [1..nlstate][1..nlstate][b0..b1]. Does nothing but
// print "Problem %d lower than %d\n" when estepm < stepm.
void evsij(nr::Arr3& eij, const ExpectancyModel& em, int b0, int b1, int k, Workspace& work,
           File& ficreseij, File& log, VarianceSum how = VarianceSum::kFactorised);

// Writes the "t" block of combination k for ages x = bage, bage+1, ... <=
// fage: weights w_i = stable prevalence PL[i][i] at x, or, when popbased is
// 1, popweights[(int)x][i][k]; e.j = sum_i w_i e_ij((int)x), e.. = sum_j e.j;
// Var(e..) = sum_ij VE[i][j][(int)x], Var(e.j) = VE[j][j][(int)x]. An age
// whose weights are missing prints the missing-value token.
void total_expectancies(File& ficrest, const nr::Arr3& eij, const nr::Arr3& VE,
                        const ExpectancyModel& em, double bage, double fage, nr::Matrix& PL, int k,
                        int popbased, const nr::Arr3& popweights, Workspace& work);

}  // namespace movra

#endif  // MOVRA_INDICATORS_EXPECTANCIES_H_
