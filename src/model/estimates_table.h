// The table of the estimates: one row per parameter of a fit, in the layout
// order of config/parameters.h (origin i = 1..nlstate, destination j =
// 1..ns skipping i, coefficient c = 1..ncovmodel), with the figures that
// every report of the fit prints: the estimate, its standard error, the
// normal 95 % interval, the Wald test and the odds ratio. The figures are
// computed here once; csv/estimates.csv, the summary of the fit on the
// console and the summary page's fit section are loops over these rows.
//
// Standard errors and intervals:
//   se      = standard_error(covmat[k][k]) (numeric/normal_interval.h):
//             its square root, missing (NaN) when the variance is not a
//             positive number, the fit has no covariance matrix, or the
//             parameter is not estimated (fixed);
//   ci      = normal_interval(estimate, se): estimate -/+ kZ975 se;
//   z       = estimate / se, p_value = 2 (1 - Phi(|z|)) = erfc(|z| / sqrt 2);
//   odds ratio = exp(estimate), its interval exp(ci).
// One rule says whether they can be used: se_valid is true when se is a
// number and the covariance is valid (model/hessian.h, covariance_valid:
// no Hessian was computed and the covariance is the one read, or the
// Hessian's standard errors are valid). A Hessian that is not positive
// definite or nearly singular makes every standard error meaningless, not
// only those whose variance is not positive. The figures are kept as the
// covariance gives them: csv/estimates.csv and the summary page leave them
// out when not se_valid, the summary of the fit on the console shows them
// flagged "!".
//
// Adding a figure: a field here, set in estimates_table, and a column in
// each writer. Adding a role: a value of ParameterRole (model/parameter_map.h);
// the writers switch over the role without a default, so the compiler names
// each place to extend. A role without an estimate leaves `estimate` and
// everything derived from it NaN.
#ifndef MOVRA_MODEL_ESTIMATES_TABLE_H_
#define MOVRA_MODEL_ESTIMATES_TABLE_H_

#include <limits>
#include <string>
#include <vector>

#include "config/covariates.h"
#include "model/estimation.h"
#include "model/parameter_map.h"
#include "model/transition.h"
#include "numeric/normal_interval.h"

namespace movra {

// One parameter of the fit.
struct EstimateRow {
  int k = 0;                // the parameter, 1..npar
  int i = 0, j = 0, c = 0;  // transition i -> j, coefficient c (1 intercept, 2 age, 2 + term)
  std::string label;        // the legacy label, "b12"
  std::string term;         // term_name: "intercept", "age", "V1", "V2*age", "V1*V2"
  ParameterRole role = ParameterRole::kFree;
  std::string shared_with;  // kShared: the other labels of its group ("c13", "b13=b23")
  double estimate = std::numeric_limits<double>::quiet_NaN();
  double se = std::numeric_limits<double>::quiet_NaN();
  bool se_valid = false;
  Interval ci;  // the normal 95 % interval
  double z = std::numeric_limits<double>::quiet_NaN();
  double p_value = std::numeric_limits<double>::quiet_NaN();
  double odds_ratio = std::numeric_limits<double>::quiet_NaN();
  Interval odds_ratio_ci;
};

struct EstimatesTable {
  std::vector<EstimateRow> rows;
  // False when a Hessian was computed and its standard errors are not valid:
  // every row's se_valid is then false.
  bool covariance_valid = true;
};

// Returns the rows of `fit` for the model `dims` and `terms`: one per
// parameter k = 1..npar that fit.params.p holds (none when p is empty),
// with its standard error from fit.params.covmat when that matrix covers
// the npar parameters (none otherwise).
EstimatesTable estimates_table(const Fit& fit, const ModelDims& dims, const ModelTerms& terms);

}  // namespace movra

#endif  // MOVRA_MODEL_ESTIMATES_TABLE_H_
