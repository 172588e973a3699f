/*
 * Counts the intervals between consecutive usable waves by origin and destination, in total, by
 * covariate combination and by level of each model term, then finds the transitions whose
 * coefficients these counts can hardly determine. observed_transitions fills the tables through
 * one routine, add_individual, so that every split counts an interval by the same rule.
 * identification reads only that result, not the survey. For each transition it looks first for no
 * events at all, then for factor levels without events, then for events confined to one end level
 * of another term; few events are reported only when none of these applied.
 */
#include "indicators/observed_transitions.h"

#include <algorithm>
#include <utility>

#include "base/textio.h"
#include "config/model_formula.h"
#include "data/combinations.h"

namespace movra {
namespace {

TransitionCounts empty_counts(const ModelDims& dims) {
  TransitionCounts t;
  t.nlstate = dims.nlstate;
  t.nstates = dims.nstates();
  t.count.assign(static_cast<std::size_t>(t.nlstate * t.nstates), 0);
  t.person_years.assign(static_cast<std::size_t>(t.nlstate), 0.0);
  return t;
}

// Adds the intervals of individual `ind` to `t`.
void add_individual(TransitionCounts& t, const Survey& survey, int ind, int stepm) {
  // A person with wav usable waves has wav - 1 intervals, so one with no wave or a single wave
  // adds nothing.
  for (int mi = 1; mi < survey.wav[ind]; ++mi) {
    const int s1 = survey.s[survey.mw[mi][ind]][ind];
    const int s2 = survey.s[survey.mw[mi + 1][ind]][ind];
    // Usable waves have a status in 1..ns and only a live one precedes
    // another; anything else is not an interval of the likelihood.
    if (s1 < 1 || s1 > t.nlstate || s2 < 1 || s2 > t.nstates) continue;
    ++t.count[static_cast<std::size_t>((s1 - 1) * t.nstates + (s2 - 1))];
    // Rebuilds the delay from its split: with stepm = 6, dh = 4 and bh = 1 it is 25 months. The
    // whole delay goes to the origin state, even when the interval ends in another state.
    const int months = survey.dh[mi][ind] * stepm + survey.bh[mi][ind];
    t.person_years[static_cast<std::size_t>(s1 - 1)] += months / 12.0;
  }
}

// "V1" or "V1*V2": the covariate column of model term k; for a dummy term
// its factor.
std::string covariate_name(const ModelTerms& terms, int k) {
  // Products are matched by the term number k, dummies by the covariate row Tvar[k]. The product
  // test comes first, so that a product is named by both of its columns.
  for (int q = 1; q <= terms.cptcovprod; ++q)
    if (terms.Tprod[q] == k) return spf("V%d*V%d", terms.Tvard[q][1], terms.Tvard[q][2]);
  if (const FactorDummy* d = dummy_of_row(terms, terms.Tvar[k]); d != nullptr)
    return spf("V%d", d->column);
  return spf("V%d", terms.Tvar[k]);
}

bool is_age_term(const ModelTerms& terms, int k) {
  for (int q = 1; q <= terms.cptcovage; ++q)
    if (terms.Tage[q] == k) return true;
  return false;
}

// The findings of the factor dummies of `obs` for transition i -> j with
// `events` events, appended to `out`; returns whether any was made.
bool factor_findings(const ObservedTransitions& obs, int i, int j, long events,
                     std::vector<IdentificationFinding>& out) {
  bool any = false;
  // Several dummies can belong to one factor and share its reference, so the same empty level
  // would be met once per dummy. The list is local to the call: each (factor, level) is reported
  // once per transition.
  std::vector<std::pair<std::string, int>> done;  // (factor, level) reported
  for (const TermLevels& tl : obs.by_term) {
    if (!tl.dummy) continue;
    const auto index = [&tl](int code) {
      // `at` must be given a code listed in tl.codes; for another, the index would be
      // codes.size(), past the end of by_level.
      return static_cast<std::size_t>(std::find(tl.codes.begin(), tl.codes.end(), code) -
                                      tl.codes.begin());
    };
    const auto at = [&](int code) { return tl.by_level[index(code)].at(i, j); };
    // The level with the most events, the first listed on a tie: counts 0, 4, 4 give the second
    // code.
    int best = tl.codes.front();
    for (const int c : tl.codes)
      if (at(c) > at(best)) best = c;
    for (const int level : {tl.reference, tl.level}) {
      if (at(level) > 0) continue;
      const std::pair<std::string, int> key{tl.covariate, level};
      if (std::find(done.begin(), done.end(), key) != done.end()) continue;
      done.push_back(key);
      IdentificationFinding f;
      f.issue = level == tl.reference ? IdentificationIssue::kReferenceWithoutEvents
                                      : IdentificationIssue::kLevelWithoutEvents;
      f.i = i;
      f.j = j;
      f.events = events;
      f.covariate = tl.covariate;
      f.level = level;
      f.best_level = best;
      // Coefficient 1 is the constant, which carries the reference level, so it is affected only
      // when that level has no events.
      if (level == tl.reference) f.labels.push_back(coefficient_label(i, j, 1));
      for (const TermLevels& u : obs.by_term) {
        if (!u.dummy || u.covariate != tl.covariate) continue;
        // An empty reference affects the dummies measured against it, so the plain dummies of
        // levels with events are listed; an empty other level affects its own dummies, age
        // interactions included. With reference 0 and events 0, 5, 0 at codes 0, 1, 2, the
        // reference finding names the constant and the dummy of code 1, and code 2 gets a finding
        // of its own.
        if (level == tl.reference ? (!u.age && u.level != level && at(u.level) > 0)
                                  : u.level == level) {
          f.labels.push_back(coefficient_label(i, j, 2 + u.term));
          f.term_name += (f.term_name.empty() ? "" : " ") + u.name;
          // Stays false when the level enters only through age interactions.
          f.plain = f.plain || !u.age;
        }
      }
      out.push_back(std::move(f));
      any = true;
    }
  }
  return any;
}

}  // namespace

// Stays are included (j == i), so this is the number of intervals that start in state i, not of
// moves out of it.
long TransitionCounts::from(int i) const {
  long n = 0;
  for (int j = 1; j <= nstates; ++j) n += at(i, j);
  return n;
}

ObservedTransitions observed_transitions(const Survey& survey, const CovTables& cov,
                                         const ModelDims& dims) {
  ObservedTransitions obs;
  obs.ncovmodel = dims.ncovmodel;
  obs.total = empty_counts(dims);
  for (int ind = 1; ind <= survey.imx; ++ind) add_individual(obs.total, survey, ind, dims.stepm);

  if (cov.coding.cptcoveff > 0) {
    const int ncomb = ncombinations(cov);
    obs.by_combination.assign(static_cast<std::size_t>(ncomb), empty_counts(dims));
    for (int h = 1; h <= ncomb; ++h)
      for (int ind = 1; ind <= survey.imx; ++ind)
        if (in_combination(cov, survey, ind, h))
          add_individual(obs.by_combination[static_cast<std::size_t>(h - 1)], survey, ind,
                         dims.stepm);
  }

  const ModelTerms& terms = cov.terms;
  for (int k = 1; k <= terms.cptcovn; ++k) {
    TermLevels tl;
    tl.term = k;
    tl.name = model_term_name(terms, k);
    tl.covariate = covariate_name(terms, k);
    tl.age = is_age_term(terms, k);
    int c = terms.Tvar[k];
    if (const FactorDummy* d = dummy_of_row(terms, c); d != nullptr) {
      const Factor* f = factor_of_column(terms, d->column);
      tl.dummy = f != nullptr;
      tl.level = d->code;
      tl.reference = f != nullptr ? f->reference : 0;
      if (f != nullptr) {
        // Moves from the dummy's own row to the factor's column, so that people are split over all
        // the factor's levels, the reference included; factor_findings looks up both in by_level.
        c = f->column;
        tl.codes = f->codes;
      }
    }
    if (!tl.dummy)
      for (int l = 1; l <= cov.coding.ncodemax[k]; ++l) tl.codes.push_back(cov.coding.nbcode[c][l]);
    tl.by_level.assign(tl.codes.size(), empty_counts(dims));
    for (int ind = 1; ind <= survey.imx; ++ind) {
      // The code of a value is its truncation toward zero, as in the coding.
      const int code = static_cast<int>(survey.covar[c][ind]);
      // A value whose code is not listed adds to no level, so the levels need not sum to
      // obs.total.
      for (std::size_t l = 0; l < tl.codes.size(); ++l)
        if (tl.codes[l] == code) add_individual(tl.by_level[l], survey, ind, dims.stepm);
    }
    obs.by_term.push_back(std::move(tl));
  }
  return obs;
}

std::vector<IdentificationFinding> identification(const ObservedTransitions& obs) {
  std::vector<IdentificationFinding> out;
  const TransitionCounts& t = obs.total;
  for (int i = 1; i <= t.nlstate; ++i) {
    for (int j = 1; j <= t.nstates; ++j) {
      if (j == i) continue;
      const long events = t.at(i, j);
      if (events == 0) {
        IdentificationFinding f;
        f.issue = IdentificationIssue::kNeverObserved;
        f.i = i;
        f.j = j;
        // Without a single event no coefficient of the transition can be estimated, so all are
        // listed, and the level checks below, which would flag every level, are skipped.
        for (int c = 1; c <= obs.ncovmodel; ++c) f.labels.push_back(coefficient_label(i, j, c));
        out.push_back(std::move(f));
        continue;
      }
      bool separated = factor_findings(obs, i, j, events, out);
      for (const TermLevels& tl : obs.by_term) {
        const std::size_t n = tl.codes.size();
        if (n < 2 || tl.dummy) continue;
        // With a stay at every level, the coefficient of a term has a finite
        // estimate unless the events fall on one side of every threshold:
        // all at the lowest level or all at the highest.
        std::size_t with = 0, last = 0;
        for (std::size_t l = 0; l < n; ++l)
          if (tl.by_level[l].at(i, j) > 0) {
            ++with;
            last = l;
          }
        // Events 0, 0, 7 over three levels give with = 1 and last = 2, a finding; 0, 7, 0 has its
        // events in the middle and 3, 0, 4 at two levels, so neither does.
        if (with != 1 || (last != 0 && last != n - 1)) continue;
        IdentificationFinding f;
        f.issue = IdentificationIssue::kOneLevelOnly;
        f.i = i;
        f.j = j;
        f.events = events;
        f.term = tl.term;
        f.term_name = tl.name;
        f.covariate = tl.covariate;
        f.code_with_events = tl.codes[last];
        for (std::size_t l = 0; l < n; ++l)
          if (l != last) f.codes_without.push_back(tl.codes[l]);
        f.labels.push_back(coefficient_label(i, j, 2 + tl.term));
        out.push_back(std::move(f));
        separated = true;
      }
      if (separated) continue;
      // The threshold grows with ncovmodel, the number of coefficients each transition has.
      if (static_cast<double>(events) < kMinEventsPerParameter * obs.ncovmodel) {
        IdentificationFinding f;
        f.issue = IdentificationIssue::kFewEvents;
        f.i = i;
        f.j = j;
        f.events = events;
        out.push_back(std::move(f));
      }
    }
  }
  return out;
}

bool has_unidentified(const std::vector<IdentificationFinding>& findings) {
  // Few events make an estimate weak without leaving it undetermined, so they do not count here;
  // an empty list gives false.
  for (const IdentificationFinding& f : findings)
    if (f.issue != IdentificationIssue::kFewEvents) return true;
  return false;
}

}  // namespace movra
