// The map between the full parameter vector p[1..npar] (the layout of
// config/parameters.h, labelled a12 b12 c12 ... by parameter_label) and the
// free parameters q[1..nfree] that a minimiser moves.
//
// A fixed parameter takes its given value and has no free slot; the
// parameters of one shared group take the value of one free slot; every
// other parameter has a slot of its own. Slots are numbered in the layout
// order of the first parameter that uses them, so without requests the map
// is the identity (nfree = npar, q = p) and a fit over q is the fit over p.
//
// Vectors are passed as the address of their element 1 (p1 = &p[1]), as the
// objective receives them.
#ifndef MOVRA_MODEL_PARAMETER_MAP_H_
#define MOVRA_MODEL_PARAMETER_MAP_H_

#include <string>
#include <utility>
#include <vector>

#include "model/hessian.h"
#include "model/transition.h"
#include "numeric/arrays.h"
#include "numeric/bfgs.h"
#include "numeric/powell.h"

namespace movra {

// What the user asked for: parameters held at a value, and groups of
// parameters sharing one value, by label.
struct ParameterRequests {
  std::vector<std::pair<std::string, double>> fixed;  // label, value
  std::vector<std::vector<std::string>> equal;        // each group: two labels or more
  bool empty() const { return fixed.empty() && equal.empty(); }
};

// How a parameter enters the fit.
enum class ParameterRole { kFree, kFixed, kShared };

struct ParameterMap {
  int npar = 0;
  int nfree = 0;
  // Per parameter k (index 1..npar, element 0 unused): its free slot
  // (1..nfree), 0 when fixed.
  std::vector<int> slot;
  // Per parameter: the value it is held at when fixed (0 otherwise).
  std::vector<double> fixed_value;
  // Per parameter: the shared group it belongs to (1.., in the order of the
  // requests), 0 when it belongs to none.
  std::vector<int> group;
  // Per free slot s (index 1..nfree): the first parameter (in the order of
  // its group's request, else the parameter itself) that takes it.
  std::vector<int> first;
};

// The identity map of npar parameters: every parameter free, slot k = k.
ParameterMap identity_parameter_map(int npar);

// True when the map has no fixed and no shared parameter.
bool is_identity(const ParameterMap& m);

// True when `m` fixes or shares some of the npar parameters of the model
// being fitted; a map of another size (none was built) constrains nothing.
inline bool constrains(const ParameterMap& m, int npar) {
  return m.npar == npar && !is_identity(m);
}

// Builds the map of the model `dims` from `req`. Fails, with one line
// naming the label in *err, on a label that is no parameter of the model
// (the line gives the first and last labels), a label fixed twice, given
// twice in the groups, both fixed and shared, or a group of fewer than two
// labels; *m is then unchanged.
bool build_parameter_map(const ParameterRequests& req, const ModelDims& dims, ParameterMap* m,
                         std::string* err);

// The role of parameter k (1..npar); kFree for a parameter the map does
// not cover (an empty map).
ParameterRole parameter_role(const ParameterMap& m, int k);

// The role in a word: "free", "fixed", "shared".
const char* parameter_role_name(ParameterRole r);

// The number of parameters estimated from the npar of the model: nfree
// when the map covers npar parameters, else npar (every one free).
int estimated_parameter_count(const ParameterMap& m, int npar);

// True when the parameter labelled `label` is fixed by `m`.
bool label_fixed(const ParameterMap& m, const ModelDims& dims, const std::string& label);

// The labels of the other parameters sharing the slot of parameter k
// ("c13" or "b13=b23"); empty when k is not shared.
std::string shared_with(const ParameterMap& m, int k, const ModelDims& dims);

// Writes the full point p[1..npar] of the free point q[1..nfree]: fixed
// parameters take their values, the others the value of their slot.
void expand_parameters(const ParameterMap& m, const double* q1, double* p1);

// Writes the free point q[1..nfree] of p[1..npar]: each slot takes the
// value of its first parameter (a shared group starts where its first label
// does).
void reduce_parameters(const ParameterMap& m, const double* p1, double* q1);

// Writes the gradient over q[1..nfree] of a gradient g[1..npar] over p: the
// sum of the components of each slot's parameters (the chain rule through
// expand_parameters); fixed components are dropped.
void reduce_gradient(const ParameterMap& m, const double* g1, double* gq1);

// The npar x npar covariance of p from the nfree x nfree covariance cq of q
// ([1..nfree][1..nfree]): element (k, l) is cq of their slots, 0 in the row
// and the column of a fixed parameter.
nr::Matrix expand_covariance(const ParameterMap& m, const nr::Matrix& cq);

// The objective over q of the objective `func` over p: expands q into a
// buffer of its own (allocated once, here) and evaluates func there. `m`
// must outlive the objective.
Objective free_objective(const ParameterMap& m, const Objective& func);

// The objective and gradient over q of `fg` over p: expands q into a
// buffer of its own (allocated once, here), evaluates fg there and reduces
// its gradient (reduce_gradient). `m` must outlive the result.
ObjectiveWithGradient free_objective_with_gradient(const ParameterMap& m,
                                                   const ObjectiveWithGradient& fg);

// Renumbers the parameters that verdict `h` of the Hessian over q names
// (variances, non-finite elements, offending eigenvectors, all slots
// 1..nfree) as the parameters of p: each slot becomes its first parameter.
void verdict_over_parameters(const ParameterMap& m, HessianVerdict* h);

// The shortest text that reads back as `v` ("0.25", "-20", "1e-05").
std::string shortest_text(double v);

// The labelled list of the fixed parameters ("c32=0, c21=0.5"), of the
// shared groups ("c12=c13, b12=b13=b23"); empty when there is none.
std::string fixed_parameters_text(const ParameterMap& m, const ModelDims& dims);
std::string shared_parameters_text(const ParameterMap& m, const ModelDims& dims);

}  // namespace movra

#endif  // MOVRA_MODEL_PARAMETER_MAP_H_
