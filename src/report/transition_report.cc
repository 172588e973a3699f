/*
 * Turns counts of observed transitions into a text table, and the findings of the identification
 * check into messages, --fix options and a decision on whether the run goes on to the fit.
 * report_identification drives the second part: for each finding it prints finding_message and
 * then fix_line, which embeds suggested_fix where holding parameters helps, and it gathers the
 * same fixes into one string for a single command line. The functions that build text keep no
 * state, so suggested_fix gives the same answer each time it is called on a finding. Output goes
 * through the Sink, in write_observed_transitions and report_identification.
 */
#include "report/transition_report.h"

#include <algorithm>
#include <cmath>

#include "base/textio.h"
#include "data/combinations.h"

namespace movra {
namespace {

// "a13 b13 c13".
std::string joined(const std::vector<std::string>& words) {
  std::string s;
  // The separator depends on the text built so far, so no blank leads or trails, and an empty list
  // gives an empty string.
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

// "V1=0" or "V1=0, V1=2".
std::string levels(const std::string& covariate, const std::vector<int>& codes) {
  std::string s;
  for (const int c : codes) s += spf("%s%s=%d", s.empty() ? "" : ", ", covariate.c_str(), c);
  return s;
}

}  // namespace

// States are numbered from 1. Rows cover the origins 1..nlstate and columns the destinations
// 1..nstates, so nlstate=2 and nstates=3 give two rows of three counts, each closed by its
// person-years.
std::string transition_block(const TransitionCounts& t) {
  std::string s = "  from";
  for (int j = 1; j <= t.nstates; ++j) s += spf("     to %d", j);
  s += "  person-years\n";
  for (int i = 1; i <= t.nlstate; ++i) {
    // The widths repeat those of the heading: 6 characters for the origin, 9 per destination and
    // 14 for the person-years. A state number of two digits makes its heading one character wider
    // than its column.
    s += spf("  %4d", i);
    for (int j = 1; j <= t.nstates; ++j) s += spf(" %8ld", t.at(i, j));
    s += spf(" %13.1f\n", t.years(i));
  }
  return s;
}

void write_observed_transitions(const ObservedTransitions& obs, const CovTables& cov, Sink& out) {
  const std::string heading =
      "\nObserved transitions between usable waves (intervals from each state to each state) "
      "and person-years at risk, all individuals:\n";
  // Rendered once and used for both the console and the log, so the two totals cannot differ.
  const std::string total = transition_block(obs.total);
  out.progress("%s%s", heading.c_str(), total.c_str());
  if (!obs.by_combination.empty()) out.progress("  (by covariate combination in the log)\n");
  out.log.pf("%s%s", heading.c_str(), total.c_str());
  for (std::size_t h = 0; h < obs.by_combination.size(); ++h) {
    // The vector is indexed from 0 but combinations are numbered from 1, hence h + 1. Each pair is
    // formatted with a trailing blank, and the last one is cut so that the comma follows the pair
    // directly; the test for empty matters because pop_back on an empty string is undefined.
    std::string pairs = heading_pairs(cov, static_cast<int>(h) + 1, "V%d=%d ");
    if (!pairs.empty()) pairs.pop_back();
    out.log.pf("Observed transitions, %s:\n%s", pairs.c_str(),
               transition_block(obs.by_combination[h]).c_str());
  }
}

// The issue decides which fields of the finding are read, so a finding must have those of its own
// case filled in. The arguments follow the order of the format, which is why the covariate appears
// twice in some cases.
std::string finding_message(const IdentificationFinding& f, int ncovmodel) {
  switch (f.issue) {
    case IdentificationIssue::kNeverObserved:
      return spf(
          "Transition %d->%d is never observed between usable waves: its parameters %s cannot "
          "be estimated (they would run off to infinity).\n",
          f.i, f.j, joined(f.labels).c_str());
    case IdentificationIssue::kOneLevelOnly:
      return spf(
          "Transition %d->%d is observed only with %s=%d (%ld events), never with %s: the "
          "parameter %s of the term %s cannot be estimated (it would run off to infinity).\n",
          f.i, f.j, f.covariate.c_str(), f.code_with_events, f.events,
          levels(f.covariate, f.codes_without).c_str(), joined(f.labels).c_str(),
          f.term_name.c_str());
    case IdentificationIssue::kLevelWithoutEvents:
      return spf(
          "Transition %d->%d is never observed with %s=%d (%ld events at the other levels of the "
          "factor %s): the parameter(s) %s of the term(s) %s cannot be estimated (they would run "
          "off to minus infinity).\n",
          f.i, f.j, f.covariate.c_str(), f.level, f.events, f.covariate.c_str(),
          joined(f.labels).c_str(), f.term_name.c_str());
    case IdentificationIssue::kReferenceWithoutEvents:
      return spf(
          "Transition %d->%d is never observed with %s=%d, the reference level of the factor %s "
          "(%ld events at its other levels): the parameters %s cannot be estimated (the "
          "intercept would run off to minus infinity, the terms %s to plus infinity).\n",
          f.i, f.j, f.covariate.c_str(), f.level, f.covariate.c_str(), f.events,
          joined(f.labels).c_str(), f.term_name.c_str());
    // This is the one case that uses ncovmodel, as the divisor, so it must not be zero. With 12
    // events and 4 parameters the message says 3.0 per parameter.
    case IdentificationIssue::kFewEvents:
      return spf(
          "Warning: transition %d->%d has only %ld observed events for its %d parameters "
          "(%.1f per parameter, fewer than %g): its estimates will be imprecise.\n",
          f.i, f.j, f.events, ncovmodel, static_cast<double>(f.events) / ncovmodel,
          kMinEventsPerParameter);
  }
  return "";
}

// An empty result means that there is no value to offer, and callers rely on this:
// report_identification uses it to tell whether the fixes together are enough.
std::string suggested_fix(const IdentificationFinding& f) {
  std::string r;
  switch (f.issue) {
    case IdentificationIssue::kOneLevelOnly: {
      // Events only at the lowest level drive the coefficient to minus
      // infinity, only at the highest to plus infinity: it is held where the
      // nearest level without events is |kNeverObservedLogit| from the one
      // with events, which costs nothing in the likelihood against the limit.
      int nearest = 0;
      // Stays true while the levels without events are all higher than the one with events; a
      // single lower level turns it false and makes the coefficient positive.
      bool above = true;
      for (const int c : f.codes_without) {
        const int d = c > f.code_with_events ? c - f.code_with_events : f.code_with_events - c;
        // Zero stands for no distance found yet, so the first distance is taken whatever its size.
        if (nearest == 0 || d < nearest) nearest = d;
        above = above && c > f.code_with_events;
      }
      // With events at level 0 and none at 2 and 3, nearest is 2 and the value is -20 / 2 = -10:
      // level 2 then lies at a logit of -20 and level 3 at -30 from level 0. If no level without
      // events is listed, nearest stays 0 and the divisor 1 avoids a division by zero.
      const double v = (above ? 1.0 : -1.0) * kNeverObservedLogit / (nearest > 0 ? nearest : 1);
      for (const std::string& l : f.labels)
        r += spf("%s--fix %s=%g", r.empty() ? "" : " ", l.c_str(), v);
      break;
    }
    case IdentificationIssue::kLevelWithoutEvents:
      // The plain dummy of the level is held at the limit, its product with
      // age (if any) at 0; a product with age alone has no value that holds
      // at every age, and no fix is given.
      if (!f.plain) break;
      // Relies on the order of the labels, with the plain dummy first. Labels c13 and d13 give
      // "--fix c13=-20 --fix d13=0".
      for (std::size_t c = 0; c < f.labels.size(); ++c)
        r += spf("%s--fix %s=%g", r.empty() ? "" : " ", f.labels[c].c_str(),
                 c == 0 ? kNeverObservedLogit : 0.0);
      break;
    case IdentificationIssue::kReferenceWithoutEvents:
      // The intercept's limit depends on the levels with events: another
      // reference identifies the transition, a fix does not.
      break;
    // Labels a12, b12 and c12 give "--fix a12=-20 --fix b12=0 --fix c12=0". With the other
    // coefficients at 0 the logit is -20 at every age and for every covariate value.
    case IdentificationIssue::kNeverObserved:
      // labels: the intercept first, then the age and the terms.
      for (std::size_t c = 0; c < f.labels.size(); ++c)
        r += spf("%s--fix %s=%g", r.empty() ? "" : " ", f.labels[c].c_str(),
                 c == 0 ? kNeverObservedLogit : 0.0);
      break;
    // A warning: the parameters can be estimated, if imprecisely, so nothing is held.
    case IdentificationIssue::kFewEvents:
      break;
  }
  return r;
}

namespace {

// The line after an unidentified finding: the fix and what it means.
std::string fix_line(const IdentificationFinding& f) {
  switch (f.issue) {
    case IdentificationIssue::kOneLevelOnly:
      // The sign is dropped because the text speaks of a size of change, while suggested_fix works
      // out the direction. The odds are exp(-20), printed as 2e-09.
      return spf(
          "  To identify it, hold it where the data drive it: a change of logit of %g per step of "
          "%d->%d from the level of %s with events to the nearest without (odds of about %.0e, as "
          "good as the none the data show): %s\n",
          -kNeverObservedLogit, f.i, f.j, f.covariate.c_str(), std::exp(kNeverObservedLogit),
          suggested_fix(f).c_str());
    case IdentificationIssue::kNeverObserved:
      return spf(
          "  To identify them, hold %d->%d at a logit of %g per step at every age (a probability "
          "of about %.0e, as good as the 0 the data show): %s; or remove the transition from the "
          "model (merge or remove the state).\n",
          f.i, f.j, kNeverObservedLogit, std::exp(kNeverObservedLogit), suggested_fix(f).c_str());
    case IdentificationIssue::kLevelWithoutEvents:
      // Here suggested_fix is empty, so the advice is to add the plain term, which would give the
      // level a coefficient that can be held.
      if (!f.plain)
        return spf(
            "  To identify it, add the term %s to the model (its own effect of the level, which "
            "can then be held at %g), or merge the level with another.\n",
            f.covariate.c_str(), kNeverObservedLogit);
      return spf(
          "  To identify it, hold it where the data drive it: a logit of %g per step from the "
          "reference level of %s (odds of about %.0e, as good as the none the data show): %s\n",
          kNeverObservedLogit, f.covariate.c_str(), std::exp(kNeverObservedLogit),
          suggested_fix(f).c_str());
    case IdentificationIssue::kReferenceWithoutEvents:
      // Changing the reference moves the intercept to a level that has events, so the advice names
      // a level instead of a --fix.
      return spf(
          "  To identify them, make a level with events of %d->%d the reference: reference=%d "
          "in the line covariate=%s of the names block of the parameter file.\n",
          f.i, f.j, f.best_level, f.covariate.c_str());
    case IdentificationIssue::kFewEvents:
      break;
  }
  return "";
}

}  // namespace

Status report_identification(const std::vector<IdentificationFinding>& findings, int ncovmodel,
                             const IdentificationOptions& options, const RunLabels& labels,
                             Sink& out) {
  std::string fixes;
  for (const IdentificationFinding& f : findings) {
    // The covariates and levels by their names; the advice of another
    // reference keeps the names block's own words (covariate=V2 reference=3).
    out.alert_and_log("%s", name_covariates_in_text(labels, finding_message(f, ncovmodel)).c_str());
    const std::string fix = fix_line(f);
    // For a warning the fix line is empty, so this adds no text.
    out.alert_and_log("%s", f.issue == IdentificationIssue::kReferenceWithoutEvents
                                ? fix.c_str()
                                : name_covariates_in_text(labels, fix).c_str());
    // The bare options are collected apart from the sentence printed above and are not passed
    // through name_covariates_in_text, so they keep the parameter labels as suggested_fix wrote
    // them.
    if (const std::string x = suggested_fix(f); !x.empty()) fixes += (fixes.empty() ? "" : " ") + x;
  }
  if (!has_unidentified(findings)) return Status::ok();
  // Tested after the loop, so a user who goes on regardless has still seen each finding and its
  // fix.
  if (options.allow_unidentified) {
    out.alert_and_log(
        "Going on as asked: the estimates and standard errors of the parameters named above "
        "are not meaningful.\n");
    return Status::ok();
  }
  // A finding that no fix mends (a reference without events) says what does.
  const bool all_fixed = std::all_of(findings.begin(), findings.end(), [](const auto& f) {
    // Warnings are exempt because they need no fix. One reference without events, or one level
    // without a plain dummy, is enough to make this false, since the collected options would then
    // leave the model unidentified.
    return f.issue == IdentificationIssue::kFewEvents || !suggested_fix(f).empty();
  });
  if (all_fixed)
    out.alert_and_log("With all these fixes the data identify the model: run with %s\n",
                      fixes.c_str());
  // Printed whether or not the fixes cover everything, because it also gives the ways out that
  // hold no parameter.
  out.alert_and_log(
      "The data cannot identify the parameters named above: change the model (drop the "
      "covariate, or merge or remove the state) or the data, hold them with the fixes above, or "
      "fit them anyway with --allow-unidentified (their estimates are then not meaningful). "
      "The run stops before the fit.\n");
  return Status::exit_prompt();
}

}  // namespace movra
