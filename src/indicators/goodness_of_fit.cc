#include "indicators/goodness_of_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "data/wave_intervals.h"
#include "numeric/chi_square.h"
#include "numeric/parallel_for.h"
#include "numeric/random_stream.h"

namespace movra {
namespace {

int trunc_int(double x) { return static_cast<int>(x); }

// The delay in months from age `from` to age `to`, as concatwav rounds it.
int delay_months(double to, double from) {
  return static_cast<int>(std::floor(12.0 * to - 12.0 * from + 0.5));
}

// The age at the interview of wave w of individual i, whose interview at
// wave a was at age agev[a][i], or NaN when the data give no date for it:
// the age at a plus the time between the two dates (the birth dates are not
// kept once the ages are known).
double planned_age(const Survey& s, int a, int w, int i) {
  if (s.mint.empty() || s.anint.empty() || w < s.mint.rlo() || w > s.mint.rhi())
    return std::nan("");
  if (trunc_int(s.mint[w][i]) == 99 || trunc_int(s.anint[w][i]) == 9999) return std::nan("");
  if (trunc_int(s.mint[a][i]) == 99 || trunc_int(s.anint[a][i]) == 9999) return std::nan("");
  return s.agev[a][i] + (s.mint[w][i] / 12.0 + s.anint[w][i]) -
         (s.mint[a][i] / 12.0 + s.anint[a][i]);
}

// One group of outcomes being gathered.
struct Acc {
  long intervals = 0;
  std::vector<long> o;
  std::vector<double> e;
};

// The expected intervals outside the most frequent destination.
double expected_moves(const GofGroup& g) {
  double top = 0;
  for (std::size_t j = 1; j < g.expected.size(); ++j) top = std::max(top, g.expected[j]);
  return static_cast<double>(g.intervals) - top;
}

void absorb(GofGroup& into, const GofGroup& from) {
  into.age_lo = std::min(into.age_lo, from.age_lo);
  into.age_hi = std::max(into.age_hi, from.age_hi);
  into.intervals += from.intervals;
  for (std::size_t j = 1; j < into.expected.size(); ++j) {
    into.observed[j] += from.observed[j];
    into.expected[j] += from.expected[j];
  }
}

// The cells of a merged group and its statistic (see the header).
void make_cells(GofGroup& g, int ns) {
  std::vector<GofCell> big;
  GofCell pooled;
  for (int j = 1; j <= ns; ++j) {
    const std::size_t at = static_cast<std::size_t>(j);
    GofCell c;
    c.to = {j};
    c.observed = g.observed[at];
    c.expected = g.expected[at];
    if (c.expected >= kMinExpected) {
      big.push_back(std::move(c));
    } else {
      pooled.to.push_back(j);
      pooled.observed += c.observed;
      pooled.expected += c.expected;
    }
  }
  if (!pooled.to.empty()) {
    if (pooled.expected < kMinExpected && !big.empty()) {
      auto smallest = std::min_element(
          big.begin(), big.end(),
          [](const GofCell& a, const GofCell& b) { return a.expected < b.expected; });
      smallest->observed += pooled.observed;
      smallest->expected += pooled.expected;
      smallest->to.insert(smallest->to.end(), pooled.to.begin(), pooled.to.end());
      std::sort(smallest->to.begin(), smallest->to.end());
    } else {
      big.push_back(std::move(pooled));
    }
  }
  std::sort(big.begin(), big.end(),
            [](const GofCell& a, const GofCell& b) { return a.to.front() < b.to.front(); });
  g.statistic = 0;
  for (GofCell& c : big) {
    const double dev = static_cast<double>(c.observed) - c.expected;
    // A cell the model gives no chance at all (an underflow) with an
    // observation would be infinite: it is left at 0 only when both are 0.
    c.contribution = c.expected > 0
                         ? dev * dev / c.expected
                         : (c.observed > 0 ? std::numeric_limits<double>::infinity() : 0.0);
    g.statistic += c.contribution;
  }
  g.cells = std::move(big);
}

}  // namespace

void gof_model_terms(nr::Vector& mc, const Survey& survey, const ModelTerms& terms, int i,
                     double age) {
  mc[1] = 1.0;
  mc[2] = age;
  for (int k = 1; k <= terms.cptcovn; ++k) mc[2 + k] = survey.covar[terms.Tvar[k]][i];
  for (int k = 1; k <= terms.cptcovage; ++k)
    mc[2 + terms.Tage[k]] = survey.covar[terms.Tvar[terms.Tage[k]]][i] * age;
}

int gof_age_band(double age) {
  return kAgeBandYears * static_cast<int>(std::floor(age / static_cast<double>(kAgeBandYears)));
}

GofDesign gof_design(const Survey& survey, const ModelDims& dims, int ncovcol, int mle) {
  GofDesign d;
  d.nlstate = dims.nlstate;
  d.nstates = dims.nstates();
  const int nlstate = dims.nlstate, ns = dims.nstates();

  // The usual delays: of each person and of the survey, over the intervals
  // between two live interviews.
  std::vector<double> own(static_cast<std::size_t>(survey.imx) + 1, std::nan(""));
  double all_sum = 0;
  long all_n = 0;
  for (int i = 1; i <= survey.imx; ++i) {
    double sum = 0;
    int n = 0;
    for (int mi = 1; mi < survey.wav[i]; ++mi) {
      const int s2 = survey.s[survey.mw[mi + 1][i]][i];
      if (s2 < 1 || s2 > nlstate) continue;
      sum += survey.dh[mi][i] * dims.stepm + survey.bh[mi][i];
      ++n;
    }
    if (n > 0) own[static_cast<std::size_t>(i)] = sum / n;
    all_sum += sum;
    all_n += n;
  }
  const double survey_usual = all_n > 0 ? all_sum / static_cast<double>(all_n) : 12.0;

  // The covariate columns and their values (a column is left out as soon
  // as it shows more than kMaxGroupLevels).
  std::vector<std::set<int>> values(static_cast<std::size_t>(ncovcol) + 1);
  for (int c = 1; c <= ncovcol; ++c) {
    std::set<int>& vc = values[static_cast<std::size_t>(c)];
    for (int i = 1; i <= survey.imx && static_cast<int>(vc.size()) <= kMaxGroupLevels; ++i)
      if (survey.wav[i] > 1) vc.insert(trunc_int(survey.covar[c][i]));
  }
  for (int c = 1; c <= ncovcol; ++c) {
    if (static_cast<int>(values[static_cast<std::size_t>(c)].size()) > kMaxGroupLevels)
      d.left_out.push_back(c);
    else
      d.columns.push_back(c);
  }
  // Each person's combination of the values of `columns`, looked up with
  // one buffer (a map entry made only for a new combination), then the
  // groups numbered in increasing order of the combinations.
  std::map<std::vector<int>, int> group_of;  // combination -> order of first sight, then group
  std::vector<int> seen(static_cast<std::size_t>(survey.imx) + 1, -1);
  {
    std::vector<int> key(d.columns.size());
    for (int i = 1; i <= survey.imx; ++i) {
      if (survey.wav[i] <= 1) continue;
      for (std::size_t k = 0; k < d.columns.size(); ++k)
        key[k] = trunc_int(survey.covar[d.columns[k]][i]);
      auto it = group_of.find(key);
      if (it == group_of.end()) it = group_of.emplace(key, static_cast<int>(group_of.size())).first;
      seen[static_cast<std::size_t>(i)] = it->second;
    }
  }
  std::vector<int> group_of_seen(group_of.size());
  for (auto& [key, index] : group_of) {
    group_of_seen[static_cast<std::size_t>(index)] = static_cast<int>(d.groups.size());
    d.groups.push_back(key);
  }
  const auto person_group = [&](int i) {
    return group_of_seen[static_cast<std::size_t>(seen[static_cast<std::size_t>(i)])];
  };
  {
    std::size_t n = 0;
    for (int i = 1; i <= survey.imx; ++i)
      n += static_cast<std::size_t>(std::max(0, survey.wav[i] - 1));
    d.intervals.reserve(n);
  }

  for (int i = 1; i <= survey.imx; ++i) {
    for (int mi = 1; mi < survey.wav[i]; ++mi) {
      const int a = survey.mw[mi][i], b = survey.mw[mi + 1][i];
      GofInterval v;
      v.i = i;
      v.mi = mi;
      v.from = survey.s[a][i];
      v.to = survey.s[b][i];
      if (v.from < 1 || v.from > nlstate || v.to < 1 || v.to > ns) continue;
      v.age = survey.agev[a][i];
      v.dh = survey.dh[mi][i];
      v.bh = survey.bh[mi][i];
      v.months = v.dh * dims.stepm + v.bh;
      if (v.to > nlstate) {
        v.death_months = v.months;
        int months = v.months;
        const double planned = planned_age(survey, a, b, i);
        // A date of the wave at or before the death is the death's own
        // record (a survey that notes a death as a visit), not a planned
        // interview.
        if (!std::isnan(planned) && delay_months(planned, v.age) > v.death_months) {
          months = delay_months(planned, v.age);
        } else {
          const double o = own[static_cast<std::size_t>(i)];
          const double usual = std::isnan(o) ? survey_usual : o;
          months = std::max(v.death_months, static_cast<int>(std::floor(usual + 0.5)));
          ++d.usual_deaths;
        }
        if (months != v.months) {
          const DelaySteps steps = split_delay(months, dims.stepm, mle);
          v.months = months;
          v.dh = steps.dh;
          v.bh = steps.bh;
        }
        v.extended = true;
        ++d.extended_deaths;
      }
      v.age_lo = gof_age_band(v.age);
      v.group = person_group(i);
      v.length = v.months <= kShortIntervalMonths ? 0 : 1;
      d.intervals.push_back(v);
    }
  }
  return d;
}

namespace {

std::uint64_t bits_of(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// A (covariate pattern, age) key of the step table.
struct StepKey {
  int pattern;
  std::uint64_t age;
  bool operator==(const StepKey& o) const { return pattern == o.pattern && age == o.age; }
};
struct StepKeyHash {
  std::size_t operator()(const StepKey& k) const {
    return static_cast<std::size_t>(mix64(k.age ^ (static_cast<std::uint64_t>(k.pattern) << 1)));
  }
};

}  // namespace

void gof_step_table(GofDesign& design, const Survey& survey, const CovTables& cov,
                    const ModelDims& dims) {
  GofStepTable t;
  const ModelTerms& terms = cov.terms;
  const int nl = dims.nlstate, ns = dims.nstates();
  // The covariate pattern of each individual: the bits of the covariates
  // the model terms read.
  std::vector<int> pattern(static_cast<std::size_t>(survey.imx) + 1, 0);
  if (terms.cptcovn > 0) {
    std::map<std::vector<std::uint64_t>, int> patterns;
    std::vector<std::uint64_t> key(static_cast<std::size_t>(terms.cptcovn));
    for (int i = 1; i <= survey.imx; ++i) {
      for (int k = 1; k <= terms.cptcovn; ++k)
        key[static_cast<std::size_t>(k - 1)] = bits_of(survey.covar[terms.Tvar[k]][i]);
      pattern[static_cast<std::size_t>(i)] =
          patterns.try_emplace(key, static_cast<int>(patterns.size())).first->second;
    }
  }
  // The chains and their longest walk: the steps of the interval, one more
  // when a remainder bh > 0 may take an extra one (the bootstrap's draws).
  std::unordered_map<StepKey, int, StepKeyHash> chains;
  std::vector<int> chain_person;
  std::vector<double> chain_age;
  t.interval_chain.reserve(design.intervals.size());
  for (const GofInterval& v : design.intervals) {
    const StepKey key{pattern[static_cast<std::size_t>(v.i)], bits_of(v.age)};
    const auto [it, fresh] = chains.try_emplace(key, static_cast<int>(chains.size()));
    if (fresh) {
      chain_person.push_back(v.i);
      chain_age.push_back(v.age);
      t.chain_nsteps.push_back(0);
    }
    int& n = t.chain_nsteps[static_cast<std::size_t>(it->second)];
    n = std::max(n, std::max(0, v.dh) + (v.bh > 0 ? 1 : 0));
    t.interval_chain.push_back(it->second);
  }
  // The rows, before anything else is made: too many and the table is not
  // used.
  long long rows = 0;
  for (const int n : t.chain_nsteps) rows += static_cast<long long>(nl) * (n + 1) * ns;
  if (rows * static_cast<long long>(sizeof(double)) > kMaxGofTableBytes) return;
  // The matrices of the chains' steps, each distinct (pattern, age) once.
  std::unordered_map<StepKey, int, StepKeyHash> mats;
  std::size_t row = 0;
  for (std::size_t c = 0; c < t.chain_nsteps.size(); ++c) {
    const int person = chain_person[c];
    t.chain_step.push_back(static_cast<int>(t.step_index.size()));
    t.chain_row.push_back(row);
    row += static_cast<std::size_t>(nl) * static_cast<std::size_t>(t.chain_nsteps[c] + 1) *
           static_cast<std::size_t>(ns);
    for (int d = 0; d < t.chain_nsteps[c]; ++d) {
      // The step age as the interval computes it.
      const double age = chain_age[c] + (d * dims.stepm) / 12.0;
      const auto [it, fresh] =
          mats.try_emplace(StepKey{pattern[static_cast<std::size_t>(person)], bits_of(age)},
                           static_cast<int>(t.mat_age.size()));
      if (fresh) {
        t.mat_age.push_back(age);
        t.mat_person.push_back(person);
      }
      t.step_index.push_back(it->second);
    }
  }
  t.nrows = row;
  t.active = true;
  design.steps = std::move(t);
}

void gof_step_values(const GofStepTable& t, const Survey& survey, const CovTables& cov,
                     const ModelDims& dims, const double* p1, Workspace& work,
                     GofStepValues* values) {
  const int nl = dims.nlstate, ns = dims.nstates();
  const std::size_t nn = static_cast<std::size_t>(ns) * static_cast<std::size_t>(ns);
  values->mats.assign(t.mat_age.size() * nn, 0.0);
  for (std::size_t m = 0; m < t.mat_age.size(); ++m) {
    gof_model_terms(work.modelcov, survey, cov.terms, t.mat_person[m], t.mat_age[m]);
    const nr::Matrix& pm = pmij(work.pmmij, work.modelcov, dims, p1);
    double* out = &values->mats[m * nn];
    for (int j = 1; j <= ns; ++j)
      for (int k = 1; k <= ns; ++k) out[(j - 1) * ns + (k - 1)] = pm[j][k];
  }
  // The rows: from the origin's own, each step the row times the matrix,
  // summed over the middle index in increasing order (as expected_of_intervals).
  values->rows.assign(t.nrows, 0.0);
  const std::size_t w = static_cast<std::size_t>(ns);
  for (std::size_t c = 0; c < t.chain_nsteps.size(); ++c) {
    const int n = t.chain_nsteps[c];
    for (int s1 = 1; s1 <= nl; ++s1) {
      double* r = &values->rows[t.chain_row[c] + static_cast<std::size_t>(s1 - 1) *
                                                     static_cast<std::size_t>(n + 1) * w];
      for (int j = 1; j <= ns; ++j) r[j - 1] = j == s1 ? 1.0 : 0.0;
      for (int d = 0; d < n; ++d) {
        const double* pm =
            &values->mats[static_cast<std::size_t>(
                              t.step_index[static_cast<std::size_t>(t.chain_step[c] + d)]) *
                          nn];
        const double* cur = r + static_cast<std::size_t>(d) * w;
        double* next = r + static_cast<std::size_t>(d + 1) * w;
        for (int l = 1; l <= ns; ++l) {
          double acc = 0.0;
          for (int j = 1; j <= ns; ++j) acc += cur[j - 1] * pm[(j - 1) * ns + (l - 1)];
          next[l - 1] = acc;
        }
      }
    }
  }
}

namespace {

// E_1..E_ns of interval k from s1 (live) into e[1..ns], from the rows of
// the step table at the same parameters.
void table_expected(const GofDesign& design, const GofStepValues& values, const ModelDims& dims,
                    std::size_t k, int s1, double* e) {
  const GofStepTable& t = design.steps;
  const int ns = dims.nstates();
  const std::size_t w = static_cast<std::size_t>(ns);
  const GofInterval& v = design.intervals[k];
  const std::size_t c = static_cast<std::size_t>(t.interval_chain[k]);
  const std::size_t n = static_cast<std::size_t>(t.chain_nsteps[c]);
  const double* r = &values.rows[t.chain_row[c] + static_cast<std::size_t>(s1 - 1) * (n + 1) * w];
  const int D = std::max(0, v.dh);
  const double* P = r + static_cast<std::size_t>(D) * w;
  const double* Q = r + static_cast<std::size_t>(std::max(0, D - 1)) * w;
  const double beta = static_cast<double>(v.bh) / dims.stepm;
  for (int j = 1; j <= ns; ++j) e[j] = (1 + beta) * P[j - 1] - beta * Q[j - 1];
}

// The expected numbers of the intervals first..last-1 from the rows of the
// step table at the same parameters (see gof_expected).
void expected_from_table(const GofDesign& design, const GofStepValues& values,
                         const ModelDims& dims, const std::vector<int>& from, std::size_t first,
                         std::size_t last, std::vector<double>* expected) {
  const std::size_t stride = static_cast<std::size_t>(dims.nstates()) + 1;
  for (std::size_t k = first; k < last; ++k) {
    const int s1 = from.empty() ? design.intervals[k].from : from[k];
    if (s1 >= 1) table_expected(design, values, dims, k, s1, &(*expected)[k * stride]);
  }
}

// The expected numbers of the intervals first..last-1 (see gof_expected).
void expected_of_intervals(const GofDesign& design, const Survey& survey, const CovTables& cov,
                           const ModelDims& dims, const double* p1, const std::vector<int>& from,
                           std::size_t first, std::size_t last, Workspace& work,
                           std::vector<double>* expected) {
  const int ns = dims.nstates();
  const std::size_t stride = static_cast<std::size_t>(ns) + 1;
  std::vector<double> prev(stride), cur(stride), next(stride);
  for (std::size_t k = first; k < last; ++k) {
    const GofInterval& v = design.intervals[k];
    const int s1 = from.empty() ? v.from : from[k];
    if (s1 < 1) continue;
    // Row `from` after D and D - 1 steps, summed over the middle index in
    // increasing order as the likelihood sums.
    for (int j = 1; j <= ns; ++j)
      cur[static_cast<std::size_t>(j)] = prev[static_cast<std::size_t>(j)] = j == s1 ? 1.0 : 0.0;
    for (int d = 0; d < v.dh; ++d) {
      gof_model_terms(work.modelcov, survey, cov.terms, v.i, v.age + (d * dims.stepm) / 12.0);
      const nr::Matrix& pm = pmij(work.pmmij, work.modelcov, dims, p1);
      for (int l = 1; l <= ns; ++l) {
        double acc = 0.0;
        for (int j = 1; j <= ns; ++j) acc += cur[static_cast<std::size_t>(j)] * pm[j][l];
        next[static_cast<std::size_t>(l)] = acc;
      }
      prev.swap(cur);
      cur.swap(next);
    }
    const double beta = static_cast<double>(v.bh) / dims.stepm;
    double* e = &(*expected)[k * stride];
    for (int j = 1; j <= ns; ++j)
      e[j] =
          (1 + beta) * cur[static_cast<std::size_t>(j)] - beta * prev[static_cast<std::size_t>(j)];
  }
}

}  // namespace

void gof_expected(const GofDesign& design, const Survey& survey, const CovTables& cov,
                  const ModelDims& dims, const double* p1, const std::vector<int>& from,
                  Workspace& work, std::vector<double>* expected, int threads) {
  const std::size_t stride = static_cast<std::size_t>(dims.nstates()) + 1;
  const std::size_t n = design.intervals.size();
  expected->assign(n * stride, 0.0);
  if (design.steps.active) {
    GofStepValues values;
    gof_step_values(design.steps, survey, cov, dims, p1, work, &values);
    expected_from_table(design, values, dims, from, 0, n, expected);
    return;
  }
  // Each interval's numbers are its own (written only by the task that
  // computes them, with the same arithmetic): the same bits on any number
  // of threads. Blocks of intervals keep the tasks large.
  constexpr std::size_t kBlock = 4096;
  const int blocks = static_cast<int>((n + kBlock - 1) / kBlock);
  if (threads <= 1 || blocks <= 1) {
    expected_of_intervals(design, survey, cov, dims, p1, from, 0, n, work, expected);
    return;
  }
  const int parts = std::min(threads, blocks);
  std::vector<Workspace> scratch;
  scratch.reserve(static_cast<std::size_t>(parts));
  for (int k = 0; k < parts; ++k) scratch.push_back(make_workspace(dims));
  parallel_for(parts, blocks, [&](int part, int b) {
    const std::size_t first = static_cast<std::size_t>(b) * kBlock;
    expected_of_intervals(design, survey, cov, dims, p1, from, first, std::min(n, first + kBlock),
                          scratch[static_cast<std::size_t>(part)], expected);
  });
}

namespace {

// The statistic of the outcomes from[k] -> to[k] (see gof_statistic), the
// expected numbers of interval k, starting in s1, at expected_of(k, s1)[j].
template <typename ExpectedOf>
GofStatistic statistic_of(const GofDesign& design, const std::vector<int>& from,
                          const std::vector<int>& to, ExpectedOf expected_of) {
  const int ns = design.nstates;
  const std::size_t stride = static_cast<std::size_t>(ns) + 1;
  // (from, group, length, age_lo) -> the group of one band.
  std::map<std::tuple<int, int, int, int>, GofGroup> bands;
  GofStatistic st;
  for (std::size_t k = 0; k < design.intervals.size(); ++k) {
    const int t = to[k];
    if (t < 1) continue;
    const GofInterval& v = design.intervals[k];
    const int s1 = from.empty() ? v.from : from[k];
    auto [it, fresh] = bands.try_emplace({s1, v.group, v.length, v.age_lo});
    GofGroup& g = it->second;
    if (fresh) {
      g.age_lo = v.age_lo;
      g.age_hi = v.age_lo + kAgeBandYears;
      g.from = s1;
      g.group = v.group;
      g.length = v.length;
      g.observed.assign(stride, 0);
      g.expected.assign(stride, 0.0);
    }
    ++g.intervals;
    ++g.observed[static_cast<std::size_t>(t)];
    const double* e = expected_of(k, s1);
    for (int j = 1; j <= ns; ++j) g.expected[static_cast<std::size_t>(j)] += e[j];
  }
  // Merge the bands of each (from, group, length), youngest first.
  std::size_t first_of_sequence = 0;
  bool open = false;
  GofGroup cur;
  auto same_sequence = [](const GofGroup& x, const GofGroup& y) {
    return x.from == y.from && x.group == y.group && x.length == y.length;
  };
  auto close_sequence = [&]() {
    if (!open) return;
    if (st.groups.size() > first_of_sequence)
      absorb(st.groups.back(), cur);  // a last group below the rule joins the one before
    else
      st.groups.push_back(cur);
    open = false;
  };
  for (auto& [key, band] : bands) {
    if (open && !same_sequence(cur, band)) close_sequence();
    if (!open) {
      if (st.groups.empty() || !same_sequence(st.groups.back(), band))
        first_of_sequence = st.groups.size();
      cur = band;
      open = true;
    } else {
      absorb(cur, band);
    }
    if (expected_moves(cur) >= kMinMoves) {
      st.groups.push_back(cur);
      open = false;
    }
  }
  close_sequence();
  for (GofGroup& g : st.groups) {
    make_cells(g, ns);
    st.statistic += g.statistic;
    st.cells += static_cast<int>(g.cells.size());
    st.cell_df += static_cast<int>(g.cells.size()) - 1;
    for (int j = design.nlstate + 1; j <= ns; ++j) {
      st.observed_deaths += g.observed[static_cast<std::size_t>(j)];
      st.expected_deaths += g.expected[static_cast<std::size_t>(j)];
    }
  }
  return st;
}

}  // namespace

GofStatistic gof_statistic(const GofDesign& design, const std::vector<double>& expected,
                           const std::vector<int>& from, const std::vector<int>& to) {
  const std::size_t stride = static_cast<std::size_t>(design.nstates) + 1;
  return statistic_of(design, from, to, [&](std::size_t k, int) { return &expected[k * stride]; });
}

GofStatistic gof_statistic(const GofDesign& design, const GofStepValues& values,
                           const ModelDims& dims, const std::vector<int>& from,
                           const std::vector<int>& to) {
  std::vector<double> e(static_cast<std::size_t>(dims.nstates()) + 1, 0.0);
  return statistic_of(design, from, to, [&](std::size_t k, int s1) -> const double* {
    std::fill(e.begin(), e.end(), 0.0);
    if (s1 >= 1) table_expected(design, values, dims, k, s1, e.data());
    return e.data();
  });
}

GoodnessOfFit goodness_of_fit(const Survey& survey, const CovTables& cov, const ModelDims& dims,
                              const nr::Vector& p, int ncovcol, int mle, int free_parameters,
                              int threads) {
  GoodnessOfFit g;
  g.design = gof_design(survey, dims, ncovcol, mle);
  gof_step_table(g.design, survey, cov, dims);
  Workspace work = make_workspace(dims);
  std::vector<double> expected;
  gof_expected(g.design, survey, cov, dims, &p[1], {}, work, &expected, threads);
  std::vector<int> to;
  to.reserve(g.design.intervals.size());
  for (const GofInterval& v : g.design.intervals) to.push_back(v.to);
  g.test = gof_statistic(g.design, expected, {}, to);
  g.free_parameters = free_parameters;
  g.df = std::max(1, g.test.cell_df - free_parameters);
  g.p_asymptotic = chi_square_upper(g.test.statistic, g.df);

  // The bands, every group together.
  const int ns = dims.nstates(), nl = dims.nlstate;
  const std::size_t stride = static_cast<std::size_t>(ns) + 1;
  std::map<int, GofBand> bands;
  for (std::size_t k = 0; k < g.design.intervals.size(); ++k) {
    const GofInterval& v = g.design.intervals[k];
    auto [it, fresh] = bands.try_emplace(v.age_lo);
    GofBand& b = it->second;
    if (fresh) {
      b.age_lo = v.age_lo;
      b.observed.assign(static_cast<std::size_t>(nl * ns), 0);
      b.expected.assign(static_cast<std::size_t>(nl * ns), 0.0);
    }
    ++b.intervals;
    const std::size_t row = static_cast<std::size_t>((v.from - 1) * ns);
    ++b.observed[row + static_cast<std::size_t>(v.to - 1)];
    for (int j = 1; j <= ns; ++j)
      b.expected[row + static_cast<std::size_t>(j - 1)] +=
          expected[k * stride + static_cast<std::size_t>(j)];
  }
  for (auto& [age, b] : bands) g.bands.push_back(std::move(b));

  // The largest contributions, ties in table order.
  std::vector<std::pair<int, std::size_t>> all;  // (group, cell)
  for (std::size_t q = 0; q < g.test.groups.size(); ++q)
    for (std::size_t c = 0; c < g.test.groups[q].cells.size(); ++c)
      all.emplace_back(static_cast<int>(q), c);
  std::stable_sort(all.begin(), all.end(), [&](const auto& x, const auto& y) {
    return g.test.groups[static_cast<std::size_t>(x.first)].cells[x.second].contribution >
           g.test.groups[static_cast<std::size_t>(y.first)].cells[y.second].contribution;
  });
  for (std::size_t k = 0; k < all.size() && k < static_cast<std::size_t>(kLargestCells); ++k) {
    g.largest_groups.push_back(all[k].first);
    g.largest_cells.push_back(
        g.test.groups[static_cast<std::size_t>(all[k].first)].cells[all[k].second]);
  }
  return g;
}

std::string goodness_of_fit_total(const GoodnessOfFit& g) {
  char buf[512];
  std::snprintf(
      buf, sizeof buf,
      "Goodness of fit: statistic %.2f over %d cells in %zu groups, %d degrees of freedom "
      "(%d less %d parameters), chi-square p = %.3g (a rough bound); deaths observed "
      "%ld, expected %.2f\n",
      g.test.statistic, g.test.cells, g.test.groups.size(), g.df, g.test.cell_df, g.free_parameters,
      g.p_asymptotic, g.test.observed_deaths, g.test.expected_deaths);
  return buf;
}

std::string goodness_of_fit_verdict(const GoodnessOfFit& g) {
  char buf[768];
  if (g.replicates <= 0) {
    std::snprintf(buf, sizeof buf,
                  "Goodness of fit verdict: none, as no replicate was simulated (--gof-replicates "
                  "0); the chi-square p = %.3g is only a rough bound\n",
                  g.p_asymptotic);
    return buf;
  }
  const char* refit =
      g.refitted ? ""
                 : "; the replicates were not refitted, the covariance of the estimates being "
                   "invalid, so the p-value is too large";
  if (g.p < kGofRejectP)
    std::snprintf(buf, sizeof buf,
                  "Goodness of fit verdict: rejected, bootstrap p = %.3g < %g (%d replicates, "
                  "seed %llu): the model does not reproduce the transitions by age, state, "
                  "covariate group and interval length; the log and csv/goodness_of_fit.csv "
                  "show the cells that contribute most%s\n",
                  g.p, kGofRejectP, g.replicates, static_cast<unsigned long long>(g.seed), refit);
  else
    std::snprintf(buf, sizeof buf,
                  "Goodness of fit verdict: not rejected, bootstrap p = %.3g (%d replicates, seed "
                  "%llu): the transitions by age, state, covariate group and interval length are "
                  "within what the model itself produces%s\n",
                  g.p, g.replicates, static_cast<unsigned long long>(g.seed), refit);
  return buf;
}

}  // namespace movra
