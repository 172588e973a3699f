// Small hand-made inputs for the indicator tests: a survey of a few
// individuals and the covariate tables of a model without covariates or with
// one covariate V1 coded 0/1.
#ifndef MOVRA_TESTS_INDICATORS_FIXTURES_H_
#define MOVRA_TESTS_INDICATORS_FIXTURES_H_

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "../support/blank_survey.h"
#include "../support/scoped_temp_dir.h"
#include "config/covariates.h"
#include "config/parameters.h"
#include "data/survey.h"
#include "model/transition.h"
#include "numeric/arrays.h"

namespace movra::testing_fixtures {

// A survey built by hand (tests/support/blank_survey.h).
inline Survey make_survey(int imx, int maxwav) { return testsupport::blank_survey(imx, maxwav); }

// Sets wave m of individual i: status, age, interview month and year.
inline void wave(Survey& s, int i, int m, int status, double age, double month = 6,
                 double year = 2000) {
  s.s[m][i] = status;
  s.agev[m][i] = age;
  s.mint[m][i] = month;
  s.anint[m][i] = year;
}

// Covariate tables of a model without covariates (one combination).
inline CovTables no_covariates() {
  CovTables c;
  c.terms.Tvar = nr::ivector(1, 15);
  c.terms.Tvar.fill(0);
  c.terms.Tage = nr::ivector(1, 15);
  c.terms.Tprod = nr::ivector(1, 15);
  c.terms.Tvard = nr::imatrix(1, 15, 1, 2);
  c.coding.Tvaraff = nr::ivector(1, 15);
  c.coding.ncodemax = nr::ivector(1, 15);
  c.coding.ncodemax.fill(0);
  c.coding.ncodemax[1] = 1;
  c.coding.nbcode = nr::imatrix(0, 8, 0, 8);
  c.coding.nbcode.fill(0);
  c.coding.codtab = nr::imatrix(1, 100, 1, 10);
  c.coding.codtab.fill(1);
  return c;
}

// Model V1 with V1 coded 0/1: two combinations, V1=0 then V1=1.
inline CovTables one_binary_covariate() {
  CovTables c = no_covariates();
  c.terms.cptcovn = 1;
  c.terms.ncovmodel = 3;
  c.terms.Tvar[1] = 1;
  c.coding.Tvaraff[1] = 1;
  c.coding.cptcoveff = 1;
  c.coding.ncodemax[1] = 2;
  c.coding.nbcode[1][1] = 0;
  c.coding.nbcode[1][2] = 1;
  return c;
}

inline ModelDims dims_of(int nlstate, int ndeath, int ncovmodel, int stepm) {
  ModelDims d;
  d.nlstate = nlstate;
  d.ndeath = ndeath;
  d.ncovmodel = ncovmodel;
  d.stepm = stepm;
  return d;
}

// Parameters p = -1, delta = 1e-4 and a zero covariance matrix for `dims`:
// every standard error is 0 and every ellipse 0/0.
inline Parameters zero_covariance_parameters(const ModelDims& dims) {
  Parameters pr;
  pr.npar = dims.npar();
  pr.p = nr::vector(1, pr.npar);
  pr.p.fill(-1.0);
  pr.delta = nr::vector(1, pr.npar);
  pr.delta.fill(1e-4);
  pr.covmat = nr::matrix(1, pr.npar, 1, pr.npar);
  pr.covmat.fill(0.0);
  return pr;
}

// Parameters holding copies of the estimates p[1..n], their steps and
// their covariance matrix [1..n][1..n] (n = p.hi()).
inline Parameters parameters_of(const nr::Vector& p, const nr::Vector& delta, const nr::Matrix& V) {
  const int n = p.hi();
  Parameters pr;
  pr.npar = n;
  pr.p = nr::vector(1, n);
  pr.delta = nr::vector(1, n);
  pr.covmat = nr::matrix(1, n, 1, n);
  for (int t = 1; t <= n; ++t) {
    pr.p[t] = p[t];
    pr.delta[t] = delta[t];
    for (int u = 1; u <= n; ++u) pr.covmat[t][u] = V[t][u];
  }
  return pr;
}

inline std::string slurp(const std::string& name) {
  std::ifstream f(name);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Makes a fresh temporary directory the working directory for the life of
// the object, and returns to the old one after removing it.
using TempDir = testsupport::ScopedTempCwd;

// A 2-live, 1-death model without covariates (ncovmodel 2) with a dense,
// positive definite covariance matrix: Sigma = L L' + 0.01 I with a fixed
// L, the age coefficients' variances scaled down as an estimate's; every
// step delta[t] = `step`. Parameters a12 b12 a13 b13 a21 b21 a23 b23.
inline Parameters dense_covariance_model(double step) {
  Parameters pr;
  pr.npar = 8;
  pr.p = nr::vector(1, 8);
  pr.delta = nr::vector(1, 8);
  pr.covmat = nr::matrix(1, 8, 1, 8);
  const double p[8] = {-2.1, 0.012, -6.0, 0.055, 0.4, -0.02, -5.2, 0.05};
  for (int k = 1; k <= 8; ++k) {
    pr.p[k] = p[k - 1];
    pr.delta[k] = step;
  }
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b) {
      double s = a == b ? 0.01 : 0.0;
      for (int c = 1; c <= (a < b ? a : b); ++c)
        s += (0.1 * ((a * 3 + c) % 5) - 0.2) * (0.1 * ((b * 3 + c) % 5) - 0.2);
      pr.covmat[a][b] = s;
    }
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b) {
      const double fa = a % 2 == 0 ? 0.01 : 1.0, fb = b % 2 == 0 ? 0.01 : 1.0;
      pr.covmat[a][b] *= fa * fb;
    }
  return pr;
}

}  // namespace movra::testing_fixtures

#endif  // MOVRA_TESTS_INDICATORS_FIXTURES_H_
