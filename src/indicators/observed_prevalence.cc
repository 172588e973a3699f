#include "indicators/observed_prevalence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "data/combinations.h"

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The permanent rewrite of the two missing-age codes: 0 becomes a1+1, then
// (tested afterwards, on the possibly rewritten value) 1 becomes a1+2.
void rewrite_missing_age(double& age, int a1) {
  if (age == 0) age = a1 + 1;
  if (age == 1) age = a1 + 2;
}

// The waves firstpass..lastpass that the survey's tables hold.
int first_wave(const Survey& s, int firstpass) { return std::max(firstpass, s.agev.rlo()); }
int last_wave(const Survey& s, int lastpass) { return std::min(lastpass, s.agev.rhi()); }

}  // namespace

bool age_class(double age, int* x) {
  // Truncation toward zero, only when the result fits an int.
  if (!(age > -2.0e9 && age < 2.0e9)) return false;
  *x = static_cast<int>(age);
  return true;
}

nr::Arr3 alloc_probs(int nlstate, int ncomb, int age_lo, int age_hi) {
  nr::Arr3 probs = nr::ma3x(std::min(0, age_lo), std::max(kMaxAge, age_hi), 1, std::max(1, nlstate),
                            1, std::max(1, ncomb));
  probs.fill(kNaN);
  return probs;
}

double probs_at(const nr::Arr3& probs, int x, int j, int k) {
  if (probs.empty() || x < probs.lo1() || x > probs.hi1() || j < probs.lo2() || j > probs.hi2() ||
      k < probs.lo3() || k > probs.hi3())
    return kNaN;
  return probs[x][j][k];
}

void prevalence(nr::Arr3& probs, double lo, double hi, Survey& survey, int nlstate,
                const CovTables& cov, double prevdatebeg, double prevdateend, int firstpass,
                int lastpass) {
  int a0 = 0, a1 = 0;
  if (!age_class(lo, &a0) || !age_class(hi, &a1) || a1 < a0) return;  // no age range
  // Q'[j][x], j = 1..nlstate, x = a0..a1+3, one contiguous block.
  const int nx = a1 + 3 - a0 + 1;
  std::vector<double> q(static_cast<std::size_t>(nlstate) * nx);
  auto Q = [&](int j, int x) -> double& {
    return q[(j - 1) * static_cast<std::size_t>(nx) + (x - a0)];
  };

  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k) {
    std::fill(q.begin(), q.end(), 0.0);
    for (int i = 1; i <= survey.imx; ++i) {
      if (!in_combination(cov, survey, i, k)) continue;
      for (int m = first_wave(survey, firstpass); m <= last_wave(survey, lastpass); ++m) {
        const double y = survey.mint[m][i] / 12.0 + survey.anint[m][i];
        if (!(y >= prevdatebeg && y <= prevdateend)) continue;
        double& age = survey.agev[m][i];
        rewrite_missing_age(age, a1);
        int x = 0;
        if (!age_class(age, &x) || x < a0 || x > a1 + 3) {
          // No cell in the table: the wave is dropped after the message.
          con("Error on individual =%d agev[m][i]=%f m=%d\n", i, age, m);
          continue;
        }
        const int st = survey.s[m][i];
        if (st >= 1 && st <= nlstate) {
          Q(st, x) += survey.weight[i];
          Q(st, a1 + 3) += survey.weight[i];
        }
      }
    }
    if (k > probs.hi3()) continue;  // combination beyond the table
    for (int x = a0; x <= a1; ++x) {
      if (x < probs.lo1() || x > probs.hi1()) continue;
      double n = 0.0;
      for (int j = 1; j <= nlstate; ++j) n += Q(j, x);
      if (n < 1e-5) continue;
      for (int j = 1; j <= nlstate && j <= probs.hi2(); ++j) probs[x][j][k] = Q(j, x) / n;
    }
  }
}

Status freqsummary(const FreqSummaryArgs& args, Survey& survey, const CovTables& cov, File& ficlog,
                   double* dateintmean) {
  const std::string name = "p" + args.fileres;
  if (args.a1 < args.a0) {  // no observed age: the classes would be empty
    con("Observed prevalence: no age class (youngest %d, oldest %d)\n", args.a0, args.a1);
    ficlog.pf("Observed prevalence: no age class (youngest %d, oldest %d)\n", args.a0, args.a1);
    return Status::exit_prompt();
  }
  File out(name, "w");
  if (!out.is_open()) {
    con("Problem with prevalence resultfile: %s\n", name.c_str());
    ficlog.pf("Problem with prevalence resultfile: %s\n", name.c_str());
    return Status::exit(kFailureExitStatus);
  }
  const int nlstate = args.nlstate;
  const int ns = args.nlstate + args.ndeath;
  const int a0 = args.a0, a1 = args.a1;
  const int xtot = a1 + 3;
  const int nx = xtot - a0 + 1;
  const int nst = ns + 2;  // statuses -1..ns

  // F[a][b][x] and Q[j][x] in flat blocks, allocated once for all
  // combinations and cleared for each.
  std::vector<double> f(static_cast<std::size_t>(nst) * nst * nx);
  std::vector<double> q(static_cast<std::size_t>(nlstate) * nx);
  auto F = [&](int a, int b, int x) -> double& {
    return f[((static_cast<std::size_t>(a + 1) * nst) + (b + 1)) * nx + (x - a0)];
  };
  auto Q = [&](int j, int x) -> double& {
    return q[(j - 1) * static_cast<std::size_t>(nx) + (x - a0)];
  };
  auto valid_status = [&](int st) { return st >= -1 && st <= ns; };

  std::vector<double> tj(static_cast<std::size_t>(nlstate) + 1);
  bool first_age = true;
  double sum_all = 0.0, count_all = 0.0;
  double datesum = 0.0, datecount = 0.0;
  const int last = last_wave(survey, args.lastpass);
  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k) {
    std::fill(f.begin(), f.end(), 0.0);
    std::fill(q.begin(), q.end(), 0.0);
    datesum = 0.0;
    datecount = 0.0;
    for (int i = 1; i <= survey.imx; ++i) {
      if (!in_combination(cov, survey, i, k)) continue;
      const double w = survey.weight[i];
      for (int m = first_wave(survey, args.firstpass); m <= last; ++m) {
        const double y = survey.mint[m][i] / 12.0 + survey.anint[m][i];
        double& age = survey.agev[m][i];
        rewrite_missing_age(age, a1);
        const int a = survey.s[m][i];
        int x = 0;
        const bool in_table = age_class(age, &x) && x >= a0 && x <= xtot;
        if (in_table && x != xtot && a >= 1 && a <= nlstate) Q(a, x) += w;
        if (m < last) {
          const int b = survey.s[m + 1][i];
          // A status outside -1..ns has no cell: the pair is not counted.
          // An age outside the classes still counts in the totals.
          if (valid_status(a) && valid_status(b)) {
            if (in_table && x != xtot) F(a, b, x) += w;
            F(a, b, xtot) += w;
          }
        }
        // Only a known interview date enters the mean: a missed interview
        // (99/9999) carries a rewritten missing-age code that would
        // otherwise pass the age test and add the year 9999.
        const bool known_date = static_cast<int>(survey.mint[m][i]) != 99 &&
                                static_cast<int>(survey.anint[m][i]) != 9999;
        if (age > 1 && age < xtot && known_date) {
          datesum += y;
          datecount += 1;
        }
      }
    }
    sum_all += datesum;
    count_all += datecount;

    // Block of combination k.
    if (cov.cptcovn > 0)
      out.pf("\n#********** Variable %s**********\n#", heading_pairs(cov, k, "V%d=%d ").c_str());
    for (int j = 1; j <= nlstate; ++j) out.pf(" Age Prev(%d) N(%d) N", j, j);
    out.pf("\n");

    for (int x = a0; x <= xtot; ++x) {
      if (x == xtot) {
        ficlog.pf("Total");
      } else {
        if (first_age) {
          con("See log file for details...\n");
          first_age = false;
        }
        ficlog.pf("Age %d", x);
      }
      for (int j = 1; j <= nlstate; ++j) {
        double l = 0.0;
        for (int b = -1; b <= ns; ++b) l += F(j, b, x);
        const double lost = F(j, -1, x) + F(j, 0, x);
        if (l >= 1e-10)
          ficlog.pf(" %d.=%.0f loss[%d]=%.1f%%", j, l, j, 100 * lost / l);
        else
          ficlog.pf(" %d.=%.0f loss[%d]=NaNQ%%", j, l, j);
      }
      // Totals exclude the missing destination -1; N sums the state table.
      double t = 0.0, n = 0.0;
      for (int j = 1; j <= nlstate; ++j) {
        tj[j] = 0.0;
        for (int b = 0; b <= ns; ++b) tj[j] += F(j, b, x);
        t += tj[j];
        n += Q(j, x);
      }
      for (int j = 1; j <= nlstate; ++j) {
        if (t >= 1e-5)
          ficlog.pf(" %d.=%.0f prev[%d]=%.1f%%", j, tj[j], j, 100 * tj[j] / t);
        else
          ficlog.pf(" %d.=%.0f prev[%d]=NaNQ%%", j, tj[j], j);
        if (x <= a1) {
          if (t >= 1e-5)
            out.pf(" %d %.5f %.0f %.0f", x, Q(j, x) / n, Q(j, x), n);
          else
            out.pf(" %d NaNq %.0f %.0f", x, Q(j, x), n);
        }
      }
      for (int a = -1; a <= ns; ++a)
        for (int b = -1; b <= ns; ++b)
          if (F(a, b, x) != 0) ficlog.pf(" %d%d=%.0f", a, b, F(a, b, x));
      if (x <= a1) out.pf("\n");
      ficlog.pf("\n");
    }
  }

  if (datecount > 0) {
    *dateintmean = datesum / datecount;
  } else if (count_all > 0) {
    *dateintmean = sum_all / count_all;
    ficlog.pf(
        "The last covariate combination counted no interview: the mean interview date "
        "is taken over all combinations (%.2f)\n",
        *dateintmean);
  } else {
    *dateintmean = kNaN;
    ficlog.pf("No interview was counted: the mean interview date is unknown (%f)\n", *dateintmean);
  }
  if (!out.close()) {
    con("Problem writing prevalence resultfile: %s\n", name.c_str());
    ficlog.pf("Problem writing prevalence resultfile: %s\n", name.c_str());
    return Status::exit(kFailureExitStatus);
  }
  return Status::ok();
}

}  // namespace movra
