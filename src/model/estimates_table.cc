/*
 * Turns a fit into report rows by walking the transitions in layout order and deriving each figure
 * from the estimate and its variance. The parameter's role decides whether it has an estimate and
 * a standard error, and a missing one passes as NaN through the figures computed from it.
 */
#include "model/estimates_table.h"

#include <cmath>

#include "config/model_formula.h"
#include "config/parameters.h"

namespace movra {

EstimatesTable estimates_table(const Fit& fit, const ModelDims& dims, const ModelTerms& terms) {
  EstimatesTable t;
  const Parameters& par = fit.params;
  t.covariance_valid = covariance_valid(fit.hessian);
  const int npar = dims.npar();
  if (par.p.empty()) return t;
  // A matrix smaller than npar is treated as absent, which keeps covmat[k][k] within bounds.
  const bool has_cov = !par.covmat.empty() && par.covmat.rhi() >= npar && par.covmat.chi() >= npar;
  const int ns = dims.nstates();
  for (int i = 1; i <= dims.nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      for (int c = 1; c <= dims.ncovmodel; ++c) {
        const int k = param_index(i, j, c, ns, dims.ncovmodel);
        if (k > npar || k > par.p.hi()) continue;
        EstimateRow r;
        r.k = k;
        r.i = i;
        r.j = j;
        r.c = c;
        r.label = coefficient_label(i, j, c);
        r.term = term_name(terms, c);
        r.role = parameter_role(fit.map, k);
        bool estimated = true;
        switch (r.role) {
          case ParameterRole::kFree:
            break;
          case ParameterRole::kShared:
            r.shared_with = shared_with(fit.map, k, dims);
            break;
          case ParameterRole::kFixed:      // held at its value: no standard error
          case ParameterRole::kForbidden:  // not in the model: no estimate either
            estimated = false;
            break;
        }
        r.estimate = r.role == ParameterRole::kForbidden ? std::nan("") : par.p[k];
        if (estimated && has_cov) r.se = standard_error(par.covmat[k][k]);
        // The covariance must be valid as a whole; a finite se alone is not enough.
        r.se_valid = std::isfinite(r.se) && t.covariance_valid;
        r.ci = normal_interval(r.estimate, r.se);
        r.z = r.estimate / r.se;
        // Two-sided: an estimate of 0.5 with se 0.25 has z = 2 and p about 0.0455.
        r.p_value = std::erfc(std::fabs(r.z) / std::sqrt(2.0));
        r.odds_ratio = std::exp(r.estimate);
        r.odds_ratio_ci = {std::exp(r.ci.lower), std::exp(r.ci.upper)};
        t.rows.push_back(std::move(r));
      }
    }
  return t;
}

}  // namespace movra
