#include "indicators/stable_prevalence.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

Status write_stable_prevalence(const std::string& fileres, double agemin, double agemax,
                               const ModelDims& dims, const CovTables& cov, const double* p1,
                               nr::Matrix& pl, Workspace& work, File& ficlog) {
  const std::string name = "pl" + fileres;
  File out(name, "w");
  if (!out.is_open()) {
    con("Problem with stable prevalence resultfile: %s\n", name.c_str());
    return Status::exit_prompt();
  }
  con("Computing stable prevalence: result on file '%s' \n", name.c_str());
  ficlog.pf("Computing stable prevalence: result on file '%s' \n", name.c_str());
  const int nlstate = dims.nlstate;
  out.pf("#Stable prevalence \n");
  out.pf("#Age ");
  for (int i = 1; i <= nlstate; ++i) out.pf("%d-%d ", i, i);
  out.pf("\n");

  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k) {
    const std::string pairs = heading_pairs(cov, k, " V%d=%d ");
    out.pf("\n#******%s******\n", pairs.c_str());
    con("\n#******%s******\n", pairs.c_str());
    ficlog.pf("\n#******%s******\n", pairs.c_str());
    const std::string cols = heading_pairs(cov, k, "%d %d ");
    if (!age_range_usable(agemin, agemax)) continue;
    for (double age = agemin; age <= agemax; age++) {
      prevalim(pl, dims, cov, p1, age, kPrevalimTol, k, work);
      out.pf("%.0f ", age);
      out.pf("%s", cols.c_str());
      for (int i = 1; i <= nlstate; ++i) out.pf(" %.5f", pl[i][i]);
      out.pf("\n");
    }
  }
  if (!out.close()) {
    con("Problem writing stable prevalence resultfile: %s\n", name.c_str());
    return Status::exit_prompt();
  }
  return Status::ok();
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

Status write_hstep_probabilities(const std::string& fileres, double bage, double fage,
                                 const ModelDims& dims, const CovTables& cov, const double* p1,
                                 Workspace& work, File& ficlog, File* pij) {
  const std::string name = "pij" + fileres;
  *pij = File(name, "w");
  File& out = *pij;
  if (!out.is_open()) {
    con("Problem with Pij resultfile: %s\n", name.c_str());
    return Status::exit_prompt();
  }
  con("Computing pij: result on file '%s' \n", name.c_str());
  ficlog.pf("Computing pij: result on file '%s' \n", name.c_str());
  const int nlstate = dims.nlstate;
  const int ns = dims.nstates();
  const int stepm = dims.stepm;
  const int r = hstep_steps(stepm);
  out.pf("#****** h Pij x Probability to be in state j at age x+h being in i at x ");

  // One table for all starting ages, sized for the longest (the youngest
  // age); hpxij fills only h = 0..nh of it.
  const bool rows = age_range_usable(bage, fage) && bage <= fage;
  const int nh_max = rows ? std::max(hstep_count(bage, stepm, r), hstep_count(fage, stepm, r)) : 0;
  nr::Arr3 H = nr::ma3x(1, ns, 1, ns, 0, nh_max);
  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k) {
    out.pf("\n#****** %s******\n", heading_pairs(cov, k, "V%d=%d ").c_str());
    if (!rows) continue;
    for (double x = fage; x >= bage; x--) {
      const int nh = std::min(hstep_count(x, stepm, r), nh_max);
      hpxij(H, nh, x, r, p1, dims, cov, k, work);
      out.pf("# Cov Agex agex+h hpijx with i,j=");
      for (int i = 1; i <= nlstate; ++i)
        for (int j = 1; j <= ns; ++j) out.pf(" %1d-%1d", i, j);
      out.pf("\n");
      for (int h = 0; h <= nh; ++h) {
        out.pf("%d %3.f %3.f", k, x, x + static_cast<double>(h) * r / 12 * stepm);
        for (int i = 1; i <= nlstate; ++i)
          for (int j = 1; j <= ns; ++j) out.pf(" %.5f", H[i][j][h]);
        out.pf("\n");
      }
      out.pf("\n");
    }
  }
  return Status::ok();
}

}  // namespace movra
