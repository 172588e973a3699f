// Test fixtures: a two-live-state, one-death model with realistic old-age
// dynamics (yearly probabilities of onset, recovery and death rising with
// age), optionally with two binary covariates V1 and V2 (model V1+V2), a
// positive definite covariance matrix of the parameters, and helpers for
// reading files written into a scratch directory.
#ifndef MOVRA_TESTS_SUPPORT_OLD_AGE_MODEL_H_
#define MOVRA_TESTS_SUPPORT_OLD_AGE_MODEL_H_

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/textio.h"
#include "config/covariates.h"
#include "config/parameters.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "scoped_temp_dir.h"

namespace movra::testsupport {

struct OldAgeModel {
  ModelDims dims;
  CovTables cov;
  nr::Vector p, delta;
  nr::Matrix V;
  Workspace work;
};

// Yearly logits a + b * age of 1->2, 1->3, 2->1, 2->3; with stepm months the
// intercepts are lowered by log(12 / stepm) so that the rates stay the same.
// ncov is 0 (no covariates), 1 (binary V1, model V1) or 2 (binary V1 and V2,
// model V1+V2); coefficients below.
inline OldAgeModel make_old_age_model(int stepm, int ncov = 0) {
  OldAgeModel m;
  m.dims.nlstate = 2;
  m.dims.ndeath = 1;
  m.dims.stepm = stepm;
  m.dims.ncovmodel = 2 + ncov;
  CovTables& c = m.cov;
  c.terms.cptcovn = ncov;
  c.terms.ncovmodel = 2 + ncov;
  c.terms.Tvar = nr::ivector(1, 15);
  c.terms.Tage = nr::ivector(1, 15);
  c.terms.Tprod = nr::ivector(1, 15);
  c.coding.Tvaraff = nr::ivector(1, 15);
  c.coding.ncodemax = nr::ivector(1, 8);
  c.coding.nbcode = nr::imatrix(0, 8, 0, 8);
  c.coding.ncodemax[1] = 1;
  c.coding.cptcoveff = ncov;
  for (int v = 1; v <= ncov; ++v) {
    c.terms.Tvar[v] = v;
    c.coding.Tvaraff[v] = v;
    c.coding.ncodemax[v] = 2;
    c.coding.nbcode[v][1] = 0;
    c.coding.nbcode[v][2] = 1;
  }
  const int npar = m.dims.npar();
  m.p = nr::vector(1, npar);
  m.delta = nr::vector(1, npar);
  const double shift = std::log(12.0 / stepm);
  const double a[4] = {-8.0, -10.0, 1.0, -7.0};
  const double b[4] = {0.07, 0.08, -0.04, 0.07};
  const double g[4][2] = {{0.3, -0.2}, {0.2, 0.1}, {-0.25, 0.15}, {0.1, 0.2}};
  for (int q = 0; q < 4; ++q) {
    const int k0 = q * m.dims.ncovmodel;
    m.p[k0 + 1] = a[q] - shift;
    m.p[k0 + 2] = b[q];
    m.delta[k0 + 1] = 1e-4;
    m.delta[k0 + 2] = 1e-6;
    for (int v = 0; v < ncov; ++v) {
      m.p[k0 + 3 + v] = g[q][v];
      m.delta[k0 + 3 + v] = 1e-4;
    }
  }
  // V = D R D: intercepts and slopes of a transition strongly negatively
  // correlated, none across transitions.
  m.V = nr::matrix(1, npar, 1, npar);
  std::vector<double> sd(npar + 1);
  for (int t = 1; t <= npar; ++t) {
    const int c0 = (t - 1) % m.dims.ncovmodel;
    sd[t] = c0 == 0 ? 0.4 : c0 == 1 ? 0.005 : 0.1;
  }
  for (int t = 1; t <= npar; ++t)
    for (int u = 1; u <= npar; ++u) {
      double r = 0.0;
      if (t == u) {
        r = 1.0;
      } else if ((t - 1) / m.dims.ncovmodel == (u - 1) / m.dims.ncovmodel) {
        const int ct = (t - 1) % m.dims.ncovmodel, cu = (u - 1) % m.dims.ncovmodel;
        r = (ct + cu == 1) ? -0.97 : 0.05;
      } else {
        r = 0.0;
      }
      m.V[t][u] = r * sd[t] * sd[u];
    }
  m.work = make_workspace(m.dims);
  return m;
}

// A scratch directory made the working directory for the fixture's life.
using ScratchDir = ScopedTempCwd;

inline std::string read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything written so far to a File opened on a temporary stream.
inline std::string contents(File& f) {
  std::FILE* s = f.get();
  std::fflush(s);
  const long end = std::ftell(s);
  std::string out(static_cast<std::size_t>(end > 0 ? end : 0), '\0');
  std::rewind(s);
  const std::size_t got = std::fread(out.data(), 1, out.size(), s);
  out.resize(got);
  std::fseek(s, 0, SEEK_END);
  return out;
}

inline File temp_file(const char* token = kMissingToken) {
  return File::adopt(std::tmpfile(), token);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_OLD_AGE_MODEL_H_
