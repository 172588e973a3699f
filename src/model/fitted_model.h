// The model of a run and the estimated model as the derived tables read it: its dimensions, its
// covariate tables and its parameters (estimates p, finite-difference steps
// delta and covariance matrix covmat, layout in config/parameters.h).
//
// A view: it holds references to the records the run owns, so it costs
// nothing to pass and must not outlive them.
#ifndef MOVRA_MODEL_FITTED_MODEL_H_
#define MOVRA_MODEL_FITTED_MODEL_H_

#include "config/covariates.h"
#include "config/parameters.h"
#include "config/settings.h"
#include "model/transition.h"

namespace movra {

// The model of a run: its dimensions, computed once from the settings and
// the number of model terms, and the covariate tables (the model terms, and
// the coding of the covariates once the data are read).
struct Model {
  ModelDims dims;
  CovTables cov;
};

// The dimensions of the model of `s` with the `ncovmodel` of `cov`.
inline ModelDims model_dims(const Settings& s, const CovTables& cov) {
  ModelDims d;
  d.nlstate = s.nlstate;
  d.ndeath = s.ndeath;
  d.ncovmodel = cov.terms.ncovmodel;
  d.stepm = s.stepm;
  return d;
}

struct FittedModel {
  const ModelDims& dims;
  const CovTables& cov;
  const Parameters& params;  // p, delta [1..npar], covmat [1..npar][1..npar]
  // The threads on which the derived tables compute their ages (each age
  // on its own: the same results for any count).
  int threads = 1;
};

// True when the parameters fit the dimensions: npar = dims.npar() > 0 and
// the estimates, their steps and their covariance are there.
inline bool has_estimates(const FittedModel& m) {
  const Parameters& pr = m.params;
  return pr.npar > 0 && pr.npar == m.dims.npar() && !pr.p.empty() && !pr.delta.empty() &&
         !pr.covmat.empty();
}

}  // namespace movra

#endif  // MOVRA_MODEL_FITTED_MODEL_H_
