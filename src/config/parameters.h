// The parameter vector, its scales and its covariance matrix.
//
// Layout of p[1..npar] (and delta): one block of ncovmodel coefficients per
// transition from live state i to state j != i, ordered by i = 1..nlstate,
// then j = 1..nlstate+ndeath skipping i. Within a block: intercept (a_ij),
// age (b_ij), then one coefficient per model term. Block (i, j) with
// destination rank r (r = j for j < i, j - 1 for j > i) starts at
//   k0 = ((i - 1) * (ns - 1) + (r - 1)) * ncovmodel + 1.
#ifndef MOVRA_CONFIG_PARAMETERS_H_
#define MOVRA_CONFIG_PARAMETERS_H_

#include "numeric/arrays.h"

namespace movra {

struct Parameters {
  int npar = 0;
  nr::Vector p;       // 1..npar
  nr::Vector delta;   // 1..npar
  nr::Matrix covmat;  // [1..npar][1..npar]
};

// Index in p of coefficient c (1-based) of transition i -> j.
inline int param_index(int i, int j, int c, int nstates, int ncovmodel) {
  const int r = j < i ? j : j - 1;
  return ((i - 1) * (nstates - 1) + (r - 1)) * ncovmodel + c;
}

}  // namespace movra

#endif  // MOVRA_CONFIG_PARAMETERS_H_
