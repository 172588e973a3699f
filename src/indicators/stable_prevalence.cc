#include "indicators/stable_prevalence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "data/combinations.h"
#include "indicators/age_range.h"

namespace movra {
namespace {

// The highest age modelled (years).
constexpr double kHighestAge = 130;

}  // namespace

int prevalim(nr::Matrix& pl, const ModelDims& dims, const CovTables& cov, const double* p1,
             double age, double tol, int k, Workspace& work) {
  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  if (dims.stepm <= 0) {  // no step: no product can be formed
    pl.fill(std::numeric_limits<double>::quiet_NaN());
    return 0;
  }
  for (int i = 1; i <= ns; ++i)
    for (int j = 1; j <= ns; ++j) work.oldm[i][j] = (i == j) ? 1.0 : 0.0;

  const double h = dims.stepm / 12.0;
  const double floor_age = age - 50;
  int passes = 0;
  // The trial start age moves back one step per pass; the product grows on
  // the left, new = P(t) * old, so after n passes oldm is the n-step matrix
  // from age - n*h to age (rows: state at the start, columns: at `age`).
  for (double t = age - h; t >= floor_age; t -= h) {
    ++passes;
    modelcov_combination(work.modelcov, cov, k, t);
    pmij(work.pmmij, work.modelcov, dims, p1);
    matprod2(work.savm, work.pmmij, 1, ns, 1, ns, 1, ns, work.oldm);
    work.oldm.swap(work.savm);
    const nr::Matrix& prod = work.oldm;
    // Distribution at `age` of the survivors, by their state n steps back.
    for (int i = 1; i <= nlstate; ++i) {
      double dead = 0.0;
      for (int l = 1; l <= dims.ndeath; ++l) dead += prod[i][nlstate + l];
      const double alive = 1.0 - dead;
      for (int j = 1; j <= nlstate; ++j) pl[i][j] = prod[i][j] / alive;
    }
    // Converged when, in every column, the rows agree within tol.
    double spread = 0.0;
    for (int j = 1; j <= nlstate; ++j) {
      double mx = 0.0, mn = 1.0;
      for (int i = 1; i <= nlstate; ++i) {
        mx = std::max(mx, pl[i][j]);
        mn = std::min(mn, pl[i][j]);
      }
      spread = std::max(spread, mx - mn);
    }
    if (spread < tol) break;
  }
  return passes;
}

nr::Matrix alloc_pl(int nlstate) {
  nr::Matrix pl = nr::matrix(1, nlstate, 1, nlstate);
  pl.fill(std::numeric_limits<double>::quiet_NaN());
  return pl;
}

StablePrevalenceTable stable_prevalence(const ModelDims& dims, const CovTables& cov,
                                        const double* p1, double agemin, double agemax,
                                        Workspace& work) {
  const int nlstate = dims.nlstate;
  StablePrevalenceTable t;
  t.nlstate = nlstate;
  nr::Matrix pl = alloc_pl(nlstate);
  const int ncomb = ncombinations(cov);
  t.blocks.resize(ncomb > 0 ? ncomb : 0);
  for (int k = 1; k <= ncomb; ++k) {
    if (!age_range_usable(agemin, agemax)) continue;
    for (double age = agemin; age <= agemax; age++) {
      StablePrevalenceRow row;
      row.age = age;
      row.passes = prevalim(pl, dims, cov, p1, age, kPrevalimTol, k, work);
      row.pl = nr::vector(1, nlstate);
      for (int i = 1; i <= nlstate; ++i) row.pl[i] = pl[i][i];
      t.blocks[k - 1].push_back(std::move(row));
    }
  }
  return t;
}

int hstep_steps(int stepm) {
  if (stepm <= 0) return 1;
  const int ys = (stepm + 11) / 12;
  return std::max(1, ys * 12 / stepm);
}

int hstep_count(double x, int stepm, int r) {
  if (stepm <= 0 || r <= 0) return 0;
  const double steps = std::floor((kHighestAge - x) * 12 / stepm + 0.5);
  if (!(steps > 0)) return 0;
  return static_cast<int>(std::min(steps, 1e6)) / r;
}

HstepTable hstep_probabilities(const ModelDims& dims, const CovTables& cov, const double* p1,
                               double bage, double fage, Workspace& work) {
  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int stepm = dims.stepm;
  const int r = hstep_steps(stepm);
  HstepTable t;
  t.nlstate = nlstate;
  t.ns = ns;

  // One work table for all starting ages, sized for the longest (the
  // youngest age); hpxij fills only h = 0..nh of it.
  const bool rows = age_range_usable(bage, fage) && bage <= fage;
  const int nh_max = rows ? std::max(hstep_count(bage, stepm, r), hstep_count(fage, stepm, r)) : 0;
  nr::Arr3 H = nr::ma3x(1, ns, 1, ns, 0, nh_max);
  const int ncomb = ncombinations(cov);
  t.combinations.resize(ncomb > 0 ? ncomb : 0);
  for (int k = 1; k <= ncomb; ++k) {
    if (!rows) continue;
    for (double x = fage; x >= bage; x--) {
      const int nh = std::min(hstep_count(x, stepm, r), nh_max);
      hpxij(H, nh, x, r, p1, dims, cov, k, work);
      HstepBlock b;
      b.x = x;
      b.nh = nh;
      b.p = nr::ma3x(1, nlstate, 1, ns, 0, nh);
      for (int h = 0; h <= nh; ++h) {
        b.age.push_back(x + static_cast<double>(h) * r / 12 * stepm);
        for (int i = 1; i <= nlstate; ++i)
          for (int j = 1; j <= ns; ++j) b.p[i][j][h] = H[i][j][h];
      }
      t.combinations[k - 1].push_back(std::move(b));
    }
  }
  return t;
}

}  // namespace movra
