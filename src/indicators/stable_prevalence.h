// Stable (limit) prevalence and the h-step probability table.
//
// Conventions. States: live 1..nlstate, dead nlstate+1..ns (ns = nlstate +
// ndeath). Parameters p1 point at p[1] of p[1..npar] (layout in
// config/parameters.h). One model step lasts dims.stepm months; ages are
// decimal years, 12 months a year. Combinations k are those of
// data/combinations.h. Work matrices come from the caller's Workspace
// (model/transition.h): nothing here allocates per call of prevalim.
#ifndef MOVRA_INDICATORS_STABLE_PREVALENCE_H_
#define MOVRA_INDICATORS_STABLE_PREVALENCE_H_

#include <vector>

#include "config/covariates.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra {

// Convergence tolerance every caller of prevalim passes.
inline constexpr double kPrevalimTol = 1e-10;

// Fills pl[1..nlstate][1..nlstate] with the stable prevalence at `age` for
// combination `k`: the backward product P(age-n*h)...P(age-2h)P(age-h) of
// one-step matrices (h = stepm/12 years), built from the start age age-h
// down to no lower than age-50, each product's live rows divided by their
// survival (1 - sum of the death columns); it stops at the first product
// whose rows agree column by column within `tol` (max - min < tol). After
// convergence every row is the same vector; the prevalence of state i is
// pl[i][i]. Without convergence pl holds the last pass (not reported).
// Returns the number of passes made (0 when no start age lies in the
// range). Overwrites work.oldm, work.savm, work.pmmij and work.modelcov.
int prevalim(nr::Matrix& pl, const ModelDims& dims, const CovTables& cov, const double* p1,
             double age, double tol, int k, Workspace& work);

// Allocates the stable-prevalence matrix [1..nlstate][1..nlstate].
nr::Matrix alloc_pl(int nlstate);

// The stable prevalence at one age: pl[i] = pl[i][i] of prevalim for the
// live states i = 1..nlstate, and the number of passes prevalim made.
struct StablePrevalenceRow {
  double age = 0;
  nr::Vector pl;  // [1..nlstate]
  int passes = 0;
};

// One block per combination k = 1..ncombinations (blocks[k - 1]), one row
// per age agemin, agemin+1, ... <= agemax (no row when the range is not
// usable, see age_range.h).
struct StablePrevalenceTable {
  int nlstate = 0;
  std::vector<std::vector<StablePrevalenceRow>> blocks;
};

// Computes the stable prevalence of every combination at every age of
// agemin..agemax with prevalim (tolerance kPrevalimTol). Overwrites the
// work matrices prevalim uses.
StablePrevalenceTable stable_prevalence(const ModelDims& dims, const CovTables& cov,
                                        const double* p1, double agemin, double agemax,
                                        Workspace& work);

// Step sizes of the h-step table: ys = floor((stepm + 11) / 12) years and
// r = ys*12 div stepm model steps per h step.
int hstep_steps(int stepm);

// Number of h steps from age x up to the highest age modelled:
// floor((130 - x)*12/stepm + 0.5) div r, never below 0.
int hstep_count(double x, int stepm, int r);

// The h-step probabilities from one starting age x: p[i][j][h], the
// probability to be in state j (1..ns) at age[h] = x + h*r/12*stepm years
// being in live state i (1..nlstate) at x, for h = 0..nh.
struct HstepBlock {
  double x = 0;
  int nh = 0;
  nr::Arr3 p;               // [1..nlstate][1..ns][0..nh]
  std::vector<double> age;  // [0..nh]
};

// One list per combination k (combinations[k - 1]) of the starting ages
// fage, fage-1, ... >= bage (none when the range is empty or not usable).
struct HstepTable {
  int nlstate = 0, ns = 0;
  std::vector<std::vector<HstepBlock>> combinations;
};

// Computes the h-step probability table of every combination with hpxij
// (r = hstep_steps(stepm) model steps per h step, hstep_count(x) h steps
// from x). Overwrites the work matrices hpxij uses.
HstepTable hstep_probabilities(const ModelDims& dims, const CovTables& cov, const double* p1,
                               double bage, double fage, Workspace& work);

}  // namespace movra

#endif  // MOVRA_INDICATORS_STABLE_PREVALENCE_H_
