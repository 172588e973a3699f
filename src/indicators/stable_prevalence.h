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

#include <string>

#include "config/covariates.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/status.h"
#include "numeric/textio.h"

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

// Writes the stable-prevalence file "pl"+fileres: one block per
// combination, one row per age agemin, agemin+1, ... <= agemax (layout in
// docs/formats.md); the block headings also go to the console and `ficlog`.
// `pl` is the caller's matrix from alloc_pl. When the file cannot be
// created: "Problem with stable prevalence resultfile: %s\n" on the
// console, and the run ends through the exit prompt.
Status write_stable_prevalence(const std::string& fileres, double agemin, double agemax,
                               const ModelDims& dims, const CovTables& cov, const double* p1,
                               nr::Matrix& pl, Workspace& work, File& ficlog);

// Step sizes of the h-step table: ys = floor((stepm + 11) / 12) years and
// r = ys*12 div stepm model steps per h step.
int hstep_steps(int stepm);

// Number of h steps from age x up to the highest age modelled:
// floor((130 - x)*12/stepm + 0.5) div r, never below 0.
int hstep_count(double x, int stepm, int r);

// Creates the h-step probability file "pij"+fileres, writes its heading and,
// for every combination, the tables of the starting ages fage, fage-1, ...
// >= bage, and leaves it open in *pij (the driver closes it after the
// one-step probabilities). When the file cannot be created: "Problem with
// Pij resultfile: %s\n" on the console, and the exit prompt.
Status write_hstep_probabilities(const std::string& fileres, double bage, double fage,
                                 const ModelDims& dims, const CovTables& cov, const double* p1,
                                 Workspace& work, File& ficlog, File* pij);

}  // namespace movra

#endif  // MOVRA_INDICATORS_STABLE_PREVALENCE_H_
