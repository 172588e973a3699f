/*
 * Counts interviews by age class, live state and covariate combination, and turns the weighted
 * counts into proportions. prevalence and freqsummary share one walk: for each combination, over
 * its individuals, over the waves that both the request and the survey's tables hold. prevalence
 * recodes missing ages on a local copy, while freqsummary takes the ages as stored, so
 * recode_missing_ages has to run before it. The counts lie in flat blocks, and the index formulas
 * of the F and Q lambdas in freqsummary must stay the same as those of the FrequencySummary
 * accessors that read them back.
 */
#include "indicators/observed_prevalence.h"

#include <algorithm>
#include <cmath>

#include "data/combinations.h"

namespace movra {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The recoding of the two missing-age codes: 0 becomes a1+1, then (tested
// afterwards, on the possibly rewritten value) 1 becomes a1+2.
void rewrite_missing_age(double& age, int a1) {
  // With a1 = 90, code 0 becomes 91 and code 1 becomes 92, and a second call leaves both alone.
  // With a1 = 0, code 0 becomes 1 and then 2, because the tests run in sequence.
  if (age == 0) age = a1 + 1;
  if (age == 1) age = a1 + 2;
}

// The waves firstpass..lastpass that the survey's tables hold.
int first_wave(const Survey& s, int firstpass) { return std::max(firstpass, s.agev.rlo()); }
// When the requested waves and the stored ones do not overlap, the first wave exceeds the last and
// the loops over waves do nothing.
int last_wave(const Survey& s, int lastpass) { return std::min(lastpass, s.agev.rhi()); }

}  // namespace

bool age_class(double age, int* x) {
  // Truncation toward zero, only when the result fits an int.
  if (!(age > -2.0e9 && age < 2.0e9)) return false;
  *x = static_cast<int>(age);
  return true;
}

nr::Arr3 alloc_probs(int nlstate, int ncomb, int age_lo, int age_hi) {
  // The bounds can only widen beyond 0..kMaxAge, so a lookup at a modelled age has a row even
  // where the survey saw nobody. The max with 1 keeps one column when there is no state or
  // combination.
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

ObservedPrevalence prevalence(const Survey& survey, const CovTables& cov, const Settings& s) {
  const int nlstate = s.nlstate;
  const int ncomb = ncombinations(cov);
  ObservedPrevalence out;
  out.age_lo = survey.agemin_obs;
  out.age_hi = survey.agemax_obs;
  int a0 = 0, a1 = 0;
  if (!age_class(out.age_lo, &a0) || !age_class(out.age_hi, &a1) || a1 < a0) {
    // Callers still get a full table of NaN here, but interviews stays empty.
    out.probs = alloc_probs(nlstate, ncomb);
    return out;  // no age range
  }
  nr::Arr3& probs = out.probs;
  probs = alloc_probs(nlstate, ncomb, a0, a1);
  out.interviews = nr::matrix(a0, a1, 1, std::max(ncomb, 1));
  for (int x = a0; x <= a1; ++x)
    for (int k = 1; k <= std::max(ncomb, 1); ++k) out.interviews[x][k] = 0;
  // Q'[j][x], j = 1..nlstate, x = a0..a1+3, one contiguous block.
  const int nx = a1 + 3 - a0 + 1;
  // With nlstate = 2, a0 = 50 and a1 = 90, nx is 44, so Q(2, 50) is element 44, right after the
  // row of state 1.
  std::vector<double> q(static_cast<std::size_t>(nlstate) * nx);
  auto Q = [&](int j, int x) -> double& {
    return q[(j - 1) * static_cast<std::size_t>(nx) + (x - a0)];
  };

  for (int k = 1; k <= ncomb; ++k) {
    // The block is reused, so it must be cleared or the counts of one combination would leak into
    // the next.
    std::fill(q.begin(), q.end(), 0.0);
    for (int i = 1; i <= survey.imx; ++i) {
      if (!in_combination(cov, survey, i, k)) continue;
      for (int m = first_wave(survey, s.firstpass); m <= last_wave(survey, s.lastpass); ++m) {
        const double y = survey.mint[m][i] / 12.0 + survey.anint[m][i];
        // Negated so that a NaN date is left out too. A missed interview coded 99/9999 comes to
        // 10007.25 and falls outside a window that ends earlier.
        if (!(y >= s.prevdatebeg && y <= s.prevdateend)) continue;
        double age = survey.agev[m][i];
        rewrite_missing_age(age, a1);
        int x = 0;
        if (!age_class(age, &x) || x < a0 || x > a1 + 3) {
          // No cell in the table: the wave is dropped.
          out.dropped.push_back({i, age, m});
          continue;
        }
        const int st = survey.s[m][i];
        if (st >= 1 && st <= nlstate) {
          Q(st, x) += survey.weight[i];
          Q(st, a1 + 3) += survey.weight[i];
          // interviews has rows for a0..a1 only, so the recoded missing-age classes must not reach
          // it. It counts heads, not weights.
          if (x <= a1) out.interviews[x][k] += 1;
        }
      }
    }
    for (int x = a0; x <= a1; ++x) {
      double n = 0.0;
      for (int j = 1; j <= nlstate; ++j) n += Q(j, x);
      // Leaves the NaN of alloc_probs in place instead of dividing by a count near zero. Otherwise
      // weighted counts of 30 and 10 give 0.75 and 0.25.
      if (n < 1e-5) continue;
      for (int j = 1; j <= nlstate; ++j) probs[x][j][k] = Q(j, x) / n;
    }
  }
  return out;
}

void recode_missing_ages(Survey& survey, const CovTables& cov, int a1, int firstpass,
                         int lastpass) {
  const int last = last_wave(survey, lastpass);
  const int ncomb = ncombinations(cov);
  for (int k = 1; k <= ncomb; ++k)
    for (int i = 1; i <= survey.imx; ++i) {
      // An individual who belongs to no combination keeps the codes 0 and 1.
      if (!in_combination(cov, survey, i, k)) continue;
      for (int m = first_wave(survey, firstpass); m <= last; ++m)
        rewrite_missing_age(survey.agev[m][i], a1);
    }
}

// Statuses start at -1, hence the shift by one: with ns = 3, nst is 5, and the pair a = 1, b = 2
// starts at (2 * 5 + 3) * nx = 13 * nx. Nothing is checked, so k, a, b and x must be in range.
double FrequencySummary::F(int k, int a, int b, int x) const {
  const int nst = ns + 2;  // statuses -1..ns
  const int nx = xtot() - a0 + 1;
  return counts[k - 1].f[((static_cast<std::size_t>(a + 1) * nst) + (b + 1)) * nx + (x - a0)];
}

double FrequencySummary::Q(int k, int j, int x) const {
  const int nx = xtot() - a0 + 1;
  return counts[k - 1].q[(j - 1) * static_cast<std::size_t>(nx) + (x - a0)];
}

FrequencySummary freqsummary(const FreqSummaryArgs& args, const Survey& survey,
                             const CovTables& cov) {
  FrequencySummary out;
  out.a0 = args.a0;
  out.a1 = args.a1;
  out.nlstate = args.nlstate;
  out.ns = args.nlstate + args.ndeath;
  if (args.a1 < args.a0) return out;  // no observed age: the classes would be empty
  out.has_classes = true;
  const int nlstate = args.nlstate;
  const int ns = out.ns;
  const int a0 = args.a0, a1 = args.a1;
  const int xtot = a1 + 3;
  const int nx = xtot - a0 + 1;
  const int nst = ns + 2;  // statuses -1..ns

  auto valid_status = [&](int st) { return st >= -1 && st <= ns; };

  double sum_all = 0.0, count_all = 0.0;
  double datesum = 0.0, datecount = 0.0;
  const int last = last_wave(survey, args.lastpass);
  const int ncomb = ncombinations(cov);
  // Sized once before the loop, so the reference c and the lambdas that capture it stay valid
  // while a combination is filled.
  out.counts.resize(static_cast<std::size_t>(std::max(0, ncomb)));
  for (int k = 1; k <= ncomb; ++k) {
    // F[a][b][x] and Q[j][x] of combination k in flat blocks.
    FrequencyCounts& c = out.counts[k - 1];
    c.f.assign(static_cast<std::size_t>(nst) * nst * nx, 0.0);
    c.q.assign(static_cast<std::size_t>(nlstate) * nx, 0.0);
    auto F = [&](int a, int b, int x) -> double& {
      return c.f[((static_cast<std::size_t>(a + 1) * nst) + (b + 1)) * nx + (x - a0)];
    };
    auto Q = [&](int j, int x) -> double& {
      return c.q[(j - 1) * static_cast<std::size_t>(nx) + (x - a0)];
    };
    // Restarted for each combination: after the loop these two hold the last combination alone,
    // which the choice of the mean date below relies on.
    datesum = 0.0;
    datecount = 0.0;
    for (int i = 1; i <= survey.imx; ++i) {
      if (!in_combination(cov, survey, i, k)) continue;
      const double w = survey.weight[i];
      for (int m = first_wave(survey, args.firstpass); m <= last; ++m) {
        const double y = survey.mint[m][i] / 12.0 + survey.anint[m][i];
        const double age = survey.agev[m][i];
        const int a = survey.s[m][i];
        int x = 0;
        const bool in_table = age_class(age, &x) && x >= a0 && x <= xtot;
        // Class xtot is kept for totals, so an age that truncates to it is not entered as a class
        // of its own.
        if (in_table && x != xtot && a >= 1 && a <= nlstate) Q(a, x) += w;
        // The last wave has no successor in the range, and the test also keeps m + 1 inside the
        // tables.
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
        // (99/9999) carries a recoded missing-age code that would
        // otherwise pass the age test and add the year 9999.
        const bool known_date = static_cast<int>(survey.mint[m][i]) != 99 &&
                                static_cast<int>(survey.anint[m][i]) != 9999;
        // Dates enter unweighted and whatever the status. The strict bounds shut out the raw codes
        // 0 and 1 but let the recoded classes a1+1 and a1+2 through.
        if (age > 1 && age < xtot && known_date) {
          datesum += y;
          datecount += 1;
        }
      }
    }
    sum_all += datesum;
    count_all += datecount;
  }

  // With no combination at all, both counts are still 0 and the mean is NaN.
  if (datecount > 0) {
    out.dateintmean = datesum / datecount;
    out.mean_date = MeanDateSource::kLastCombination;
  } else if (count_all > 0) {
    out.dateintmean = sum_all / count_all;
    out.mean_date = MeanDateSource::kAllCombinations;
  } else {
    out.dateintmean = kNaN;
    out.mean_date = MeanDateSource::kNone;
  }
  return out;
}

}  // namespace movra
