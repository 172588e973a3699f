/*
 * Lets a minimiser work on fewer numbers than the model has parameters: some are held at given
 * values, others tied together in groups. A map built once from the label requests gives, for a
 * full index k, its slot among the free values (0 when held), and for a slot s, one full index
 * that represents it. Points are expanded from free to full before the model is evaluated, and
 * gradients are summed back from full to free. Covariances, verdicts and report texts are then
 * carried back to the full numbering through the same map.
 */
#include "model/parameter_map.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>

#include "base/textio.h"
#include "model/estimation.h"

namespace movra {

// The text is the shortest that reads back to the same double, so 0.1 gives "0.1". to_chars writes
// no terminating null, hence the string is cut at r.ptr.
std::string shortest_text(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Index 0 of the arrays is unused. Slot k and parameter k refer to each other, so expanding and
// reducing both just copy.
ParameterMap identity_parameter_map(int npar) {
  ParameterMap m;
  m.npar = npar;
  m.nfree = npar;
  m.slot.assign(static_cast<std::size_t>(npar) + 1, 0);
  m.fixed_value.assign(static_cast<std::size_t>(npar) + 1, 0.0);
  m.group.assign(static_cast<std::size_t>(npar) + 1, 0);
  m.first.assign(static_cast<std::size_t>(npar) + 1, 0);
  for (int k = 1; k <= npar; ++k) {
    m.slot[static_cast<std::size_t>(k)] = k;
    m.first[static_cast<std::size_t>(k)] = k;
  }
  return m;
}

bool is_identity(const ParameterMap& m) {
  if (m.nfree != m.npar) return false;
  for (int k = 1; k <= m.npar; ++k)
    if (m.group[static_cast<std::size_t>(k)] != 0) return false;
  return true;
}

// On failure returns false with *err set and leaves *m untouched. Example with npar = 5, parameter
// 2 fixed and a group given as 4 then 1: slot[1..5] = 1, 0, 2, 1, 3, nfree = 3 and first[1..3] =
// 4, 3, 5.
bool build_parameter_map(const ParameterRequests& req, const ModelDims& dims, ParameterMap* m,
                         std::string* err) {
  const int npar = dims.npar();
  std::map<std::string, int> index;
  for (int k = 1; k <= npar; ++k) index[parameter_label(k, dims)] = k;
  const auto find = [&](const std::string& label, const char* option, int* k) {
    const auto it = index.find(label);
    if (it != index.end()) {
      *k = it->second;
      return true;
    }
    *err = spf("%s: no parameter '%s' in this model: its parameters are %s to %s", option,
               label.c_str(), npar >= 1 ? parameter_label(1, dims).c_str() : "(none)",
               npar >= 1 ? parameter_label(npar, dims).c_str() : "(none)");
    return false;
  };

  ParameterMap r = identity_parameter_map(npar);
  // Where each label was requested first, to name a second request.
  std::vector<const char*> used(static_cast<std::size_t>(npar) + 1, nullptr);
  std::vector<bool> fixed(static_cast<std::size_t>(npar) + 1, false);
  for (const auto& [label, value] : req.fixed) {
    int k = 0;
    if (!find(label, "--fix", &k)) return false;
    const std::size_t uk = static_cast<std::size_t>(k);
    if (used[uk] != nullptr) {
      *err = spf("--fix: parameter '%s' is fixed twice", label.c_str());
      return false;
    }
    used[uk] = "--fix";
    fixed[uk] = true;
    r.fixed_value[uk] = value;
  }
  std::vector<std::vector<int>> groups;
  for (const std::vector<std::string>& g : req.equal) {
    std::string joined;
    for (const std::string& label : g) joined += (joined.empty() ? "" : ",") + label;
    if (g.size() < 2) {
      *err = spf("--equal %s: a group needs two labels or more", joined.c_str());
      return false;
    }
    std::vector<int> ks;
    for (const std::string& label : g) {
      int k = 0;
      if (!find(label, "--equal", &k)) return false;
      const std::size_t uk = static_cast<std::size_t>(k);
      if (used[uk] != nullptr) {
        *err = fixed[uk] ? spf("--equal %s: parameter '%s' is also fixed by --fix", joined.c_str(),
                               label.c_str())
                         : spf("--equal %s: parameter '%s' is given twice in the groups",
                               joined.c_str(), label.c_str());
        return false;
      }
      // Marked inside the loop, so a label repeated within one group is caught as well as one
      // repeated across groups.
      used[uk] = "--equal";
      // Groups count from 1 because 0 means ungrouped; this one is pushed only after its labels
      // are resolved, hence the + 1.
      r.group[uk] = static_cast<int>(groups.size()) + 1;
      ks.push_back(k);
    }
    groups.push_back(ks);
  }

  // The slots, in the layout order of the first parameter using each.
  std::vector<int> group_slot(groups.size() + 1, 0);
  int nfree = 0;
  for (int k = 1; k <= npar; ++k) {
    const std::size_t uk = static_cast<std::size_t>(k);
    if (fixed[uk]) {
      r.slot[uk] = 0;
      continue;
    }
    const int g = r.group[uk];
    if (g == 0) {
      r.slot[uk] = ++nfree;
      r.first[static_cast<std::size_t>(nfree)] = k;
    } else {
      // A reference, so the slot number taken at the group's lowest parameter is found again by
      // its later members.
      int& s = group_slot[static_cast<std::size_t>(g)];
      if (s == 0) {
        s = ++nfree;
        // The representative is the label written first in the request, which need not be the
        // lowest index. So first[] is not always increasing.
        r.first[static_cast<std::size_t>(s)] = groups[static_cast<std::size_t>(g - 1)].front();
      }
      r.slot[uk] = s;
    }
  }
  r.nfree = nfree;
  // Drops the tail left from the identity map, leaving entries 0..nfree.
  r.first.resize(static_cast<std::size_t>(nfree) + 1);
  *m = std::move(r);
  return true;
}

ParameterRole parameter_role(const ParameterMap& m, int k) {
  // An index outside the map counts as free, which also keeps the array reads below in range.
  if (k < 1 || k > m.npar) return ParameterRole::kFree;
  const std::size_t uk = static_cast<std::size_t>(k);
  if (m.slot[uk] == 0) return ParameterRole::kFixed;
  return m.group[uk] != 0 ? ParameterRole::kShared : ParameterRole::kFree;
}

const char* parameter_role_name(ParameterRole r) {
  switch (r) {
    case ParameterRole::kFree:
      return "free";
    case ParameterRole::kFixed:
      return "fixed";
    case ParameterRole::kShared:
      return "shared";
  }
  return "free";
}

// A map made for another number of parameters is taken to constrain nothing, so the full count is
// returned.
int estimated_parameter_count(const ParameterMap& m, int npar) {
  return m.npar == npar ? m.nfree : npar;
}

bool label_fixed(const ParameterMap& m, const ModelDims& dims, const std::string& label) {
  for (int k = 1; k <= m.npar; ++k)
    if (parameter_label(k, dims) == label) return parameter_role(m, k) == ParameterRole::kFixed;
  return false;
}

std::string shared_with(const ParameterMap& m, int k, const ModelDims& dims) {
  if (parameter_role(m, k) != ParameterRole::kShared) return "";
  const int s = m.slot[static_cast<std::size_t>(k)];
  std::string r;
  for (int l = 1; l <= m.npar; ++l)
    if (l != k && m.slot[static_cast<std::size_t>(l)] == s)
      r += (r.empty() ? "" : "=") + parameter_label(l, dims);
  return r;
}

// q1 and p1 are the addresses of element 1, hence the - 1 on both indices.
void expand_parameters(const ParameterMap& m, const double* q1, double* p1) {
  for (int k = 1; k <= m.npar; ++k) {
    const std::size_t uk = static_cast<std::size_t>(k);
    const int s = m.slot[uk];
    p1[k - 1] = s == 0 ? m.fixed_value[uk] : q1[s - 1];
  }
}

// A group takes its representative's value; differing values of its other members are ignored. If
// parameters 4 and 1 are tied in that order with values 0.3 and 0.1, the slot starts at 0.3.
void reduce_parameters(const ParameterMap& m, const double* p1, double* q1) {
  for (int s = 1; s <= m.nfree; ++s) q1[s - 1] = p1[m.first[static_cast<std::size_t>(s)] - 1];
}

void reduce_gradient(const ParameterMap& m, const double* g1, double* gq1) {
  for (int s = 1; s <= m.nfree; ++s) gq1[s - 1] = 0.0;
  // dF/dq_s = sum over the parameters k of slot s of dF/dp_k, in the layout
  // order.
  for (int k = 1; k <= m.npar; ++k) {
    const int s = m.slot[static_cast<std::size_t>(k)];
    if (s != 0) gq1[s - 1] += g1[k - 1];
  }
}

// cq is indexed by slot from 1. A held parameter gets zero rows and columns, while tied parameters
// get identical ones, so their covariance equals their common variance.
nr::Matrix expand_covariance(const ParameterMap& m, const nr::Matrix& cq) {
  nr::Matrix c = nr::matrix(1, m.npar, 1, m.npar);
  for (int k = 1; k <= m.npar; ++k) {
    const int sk = m.slot[static_cast<std::size_t>(k)];
    for (int l = 1; l <= m.npar; ++l) {
      const int sl = m.slot[static_cast<std::size_t>(l)];
      c[k][l] = sk == 0 || sl == 0 ? 0.0 : cq[sk][sl];
    }
  }
  return c;
}

// The map is captured by reference and must outlive the returned function. Copies write to one
// buffer, so they must not be called at the same time.
Objective free_objective(const ParameterMap& m, const Objective& func) {
  // Shared by the copies of the objective that the minimiser makes.
  auto p = std::make_shared<std::vector<double>>(static_cast<std::size_t>(m.npar) + 1, 0.0);
  // p->data() is the address of element 1 of p.
  return [&m, func, p](const double* q1) {
    expand_parameters(m, q1, p->data());
    return func(p->data());
  };
}

ObjectiveWithGradient free_objective_with_gradient(const ParameterMap& m,
                                                   const ObjectiveWithGradient& fg) {
  // The full point and gradient, shared by the copies the minimiser makes.
  const int npar = m.npar;
  // One buffer holds both arrays: with npar = 3 it has 8 entries, the point in 0..2 and the
  // gradient in 4..6.
  auto pg = std::make_shared<std::vector<double>>(2 * static_cast<std::size_t>(npar) + 2, 0.0);
  return [&m, fg, pg, npar](const double* q1, double* gq1) {
    double* p1 = pg->data();
    double* g1 = p1 + npar + 1;
    expand_parameters(m, q1, p1);
    const double f = fg(p1, g1);
    reduce_gradient(m, g1, gq1);
    return f;
  };
}

// Rewrites slot numbers as parameter numbers in place, so it must run once per verdict. A tied
// slot is reported through its representative alone.
void verdict_over_parameters(const ParameterMap& m, HessianVerdict* h) {
  const auto renumber = [&m](std::vector<int>& ks) {
    for (int& k : ks) k = m.first[static_cast<std::size_t>(k)];
    // Needed because first[] may decrease: slots 1 and 2 with first = 4, 3 would otherwise come
    // out as 4, 3.
    std::sort(ks.begin(), ks.end());
  };
  renumber(h->nonpositive_variances);
  renumber(h->spectrum.nonfinite_parameters);
  renumber(h->spectrum.offending_parameters);
}

std::string fixed_parameters_text(const ParameterMap& m, const ModelDims& dims) {
  std::string r;
  for (int k = 1; k <= m.npar; ++k)
    if (parameter_role(m, k) == ParameterRole::kFixed)
      r += (r.empty() ? "" : ", ") + parameter_label(k, dims) + "=" +
           shortest_text(m.fixed_value[static_cast<std::size_t>(k)]);
  return r;
}

// Lists the groups in slot order, each opening with its representative and followed by the other
// members in layout order, such as "a=b=c, d=e".
std::string shared_parameters_text(const ParameterMap& m, const ModelDims& dims) {
  std::string r;
  for (int s = 1; s <= m.nfree; ++s) {
    const int k0 = m.first[static_cast<std::size_t>(s)];
    if (m.group[static_cast<std::size_t>(k0)] == 0) continue;
    std::string g = parameter_label(k0, dims);
    for (int k = 1; k <= m.npar; ++k)
      if (k != k0 && m.slot[static_cast<std::size_t>(k)] == s) g += "=" + parameter_label(k, dims);
    r += (r.empty() ? "" : ", ") + g;
  }
  return r;
}

}  // namespace movra
