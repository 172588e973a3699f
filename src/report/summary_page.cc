#include "report/summary_page.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <kainjow/mustache.hpp>

#include "config/parameters.h"
#include "data/combinations.h"
#include "report/html_report.h"
#include "report/summary_page_template.h"
#include "report/svg.h"
#include "report/tidy_tables.h"

namespace movra {
namespace {

namespace mustache = kainjow::mustache;

// The normal quantile of a two-sided 95 % interval.
constexpr const char* kDash = "&#8212;";  // shown for a number that is not finite

// One colour per live state, then per layer of a stacked chart.
const char* const kColors[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                               "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
// States count from 1 and the eight colours repeat, so state 9 has the colour of state 1. Adding 8
// before the remainder keeps the index non-negative for j = 0.
const char* color_of(int j) { return kColors[(j - 1 + 8) % 8]; }

// A number with `prec` significant digits, or the dash.
std::string num(double v, int prec = 4) {
  // A missing standard error travels as NaN through the arithmetic of the callers and becomes a
  // dash only here, so they need no test of their own before formatting.
  if (!std::isfinite(v)) return kDash;
  std::string s;
  append_printf(s, "%.*g", prec, v);
  return s;
}

// A number with `dec` decimals, or the dash.
std::string fixed(double v, int dec) {
  if (!std::isfinite(v)) return kDash;
  std::string s;
  append_printf(s, "%.*f", dec, v);
  // A small negative number can round to zero and keep its sign: -0.001 with 2 decimals gives
  // "-0.00", which is shown as "0.00". A text with another digit, such as "-0.05", keeps its
  // minus.
  if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// A number with `dec` decimals, or an em dash, as plain text (the template
// escapes it).
std::string plain_fixed(double v, int dec) {
  return std::isfinite(v) ? fixed(v, dec) : std::string("\u2014");
}

// The name of state j: its --states name, else "state j" for a live state
// and "death" (numbered when there are several) for an absorbing one. A
// name made of digits only is the default numbering. Not escaped.
std::string state_name(const SummaryData& d, int j) {
  const std::vector<std::string>& v = d.state_names;
  if (j >= 1 && j <= static_cast<int>(v.size())) {
    const std::string& n = v[static_cast<size_t>(j - 1)];
    if (n.find_first_not_of("0123456789") != std::string::npos) return n;
  }
  const Settings& st = d.inputs.settings;
  if (j <= st.nlstate) return "state " + std::to_string(j);
  return st.ndeath == 1 ? "death" : "death " + std::to_string(j - st.nlstate);
}

// "V1 = 1, V2 = 0" for combination k ("sex = female, ..." with the names
// block), "all individuals" without covariates.
std::string group_label(const CovTables& cov, int k) {
  const std::string s = group_text(cov, k, " = ", ", ");
  return s.empty() ? "all individuals" : s;
}

// Adds the point (x, p) of a probability to `line` and its 95 % band to
// `band`: the interval on the logit scale (indicators/intervals.h) where it
// has one, else (a probability of 0 or 1) p -/+ kZ975 se clipped to 0..`top`.
void add_point(SvgLine& line, SvgBand& band, double x, double p, double se, double top = INFINITY) {
  line.x.push_back(x);
  line.y.push_back(p);
  band.x.push_back(x);
  const Interval iv = probability_interval(p, se);
  if (std::isfinite(iv.lower) && std::isfinite(iv.upper)) {
    band.lo.push_back(iv.lower);
    band.hi.push_back(std::isfinite(top) ? std::min(top, iv.upper) : iv.upper);
    return;
  }
  const Interval ci = normal_interval(p, se);
  band.lo.push_back(std::max(0.0, ci.lower));
  const double hi = ci.upper;
  band.hi.push_back(std::isfinite(top) ? std::min(top, hi) : hi);
}

// A folding part of covariate group k for the template: headed by `what`,
// open when the page has at most two groups, its charts in a grid of
// `ncharts` columns at most four.
mustache::data group_part(int ncomb, int k, const std::string& what, int ncharts,
                          const mustache::data& charts) {
  mustache::data part = mustache::object{{"k", std::to_string(k)},
                                         {"summary", what},
                                         {"columns", std::to_string(std::clamp(ncharts, 1, 4))}};
  part.set("open", ncomb <= 2);
  part.set("charts", charts);
  return part;
}

// A chart for the template, with the covariate group that the toggle hides
// it with (0: none).
mustache::data chart_item(const std::string& svg, int k = 0) {
  mustache::data c = mustache::object{{"svg", svg}};
  c.set("group", k > 0 ? mustache::data(std::to_string(k)) : mustache::data(false));
  return c;
}

// The top of a shared y axis: `v` rounded up to a tick, so that the axis
// ends on a labelled value.
double rounded_up(double v) {
  const std::vector<double> t = nice_ticks(0, v, 5);
  // Fewer than two ticks give no step to round to, so the value itself becomes the top.
  if (t.size() < 2) return v;
  const double step = t[1] - t[0];
  // With a step of 0.05, 0.23 is 4.6 steps and goes up to 5 steps, 0.25. The small subtraction
  // keeps a value already on a tick in place when the division comes out as 3.0000000000000004
  // instead of 3, which would otherwise add a whole empty step.
  return std::ceil(v / step - 1e-9) * step;
}

// The width of a small multiple: four columns of them fit a 1280-pixel
// screen.
int chart_width(int ncomb) { return ncomb >= 4 ? 300 : 340; }

// A chart of a grid of `ncharts` small multiples: its width and height.
SvgChart small_multiple(int ncharts) {
  // The count must be the one given to open_chart_grid for the same grid, or the chart width no
  // longer suits the number of columns.
  SvgChart c;
  c.width = chart_width(ncharts);
  c.height = 250;
  return c;
}

// The x range shared by the small multiples of the age charts.
void age_axis(const SummaryData& d, SvgChart& c) {
  c.xmin = std::floor(d.inputs.settings.bage);
  c.xmax = std::floor(d.inputs.settings.fage);
  if (!(c.xmax > c.xmin)) c.xmin = c.xmax = kSvgAuto;
  c.xlabel = "age (years)";
}

// A number for the template: {"v": its text} (`prec` significant digits),
// or false when it is not finite (the template then shows a dash).
mustache::data number(double v, int prec = 4) {
  if (!std::isfinite(v)) return false;
  return mustache::object{{"v", num(v, prec)}};
}

// An interval for the template: {"lo", "hi"} or false.
mustache::data number_interval(double lo, double hi) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) return false;
  return mustache::object{{"lo", num(lo)}, {"hi", num(hi)}};
}

// A verdict line of the console, without its final newline.
std::string verdict_line(std::string v) {
  while (!v.empty() && v.back() == '\n') v.pop_back();
  return v;
}

// The goodness of fit: the test in words, a table of the deaths by band, and
// one chart per origin state of the observed against the expected moves by
// age band; false without one.
mustache::data goodness_of_fit(const SummaryData& d) {
  const GoodnessOfFit& g = d.derived.gof;
  if (g.bands.empty()) return false;
  mustache::data gof = mustache::data::type::object;
  gof.set("band_years", std::to_string(kAgeBandYears));
  gof.set("short_months", std::to_string(kShortIntervalMonths));
  gof.set("verdict", verdict_line(goodness_of_fit_verdict(g)));
  gof.set("total", verdict_line(goodness_of_fit_total(g)));
  mustache::data bands = mustache::data::type::list;
  long intervals = 0, od = 0;
  double ed = 0;
  for (const GofBand& b : g.bands) {
    long o = 0;
    double e = 0;
    for (int i = 1; i <= g.design.nlstate; ++i)
      for (int j = g.design.nlstate + 1; j <= g.design.nstates; ++j) {
        const std::size_t at = static_cast<std::size_t>((i - 1) * g.design.nstates + (j - 1));
        o += b.observed[at];
        e += b.expected[at];
      }
    bands.push_back(mustache::object{{"lo", std::to_string(b.age_lo)},
                                     {"hi", std::to_string(b.age_lo + kAgeBandYears - 1)},
                                     {"intervals", std::to_string(b.intervals)},
                                     {"observed", std::to_string(o)},
                                     {"expected", plain_fixed(e, 2)}});
    intervals += b.intervals;
    od += o;
    ed += e;
  }
  gof.set("bands", bands);
  gof.set("intervals", std::to_string(intervals));
  gof.set("observed", std::to_string(od));
  gof.set("expected", plain_fixed(ed, 2));
  const int nlstate = g.design.nlstate, nstates = g.design.nstates;
  const int ncharts = nlstate;
  gof.set("columns", std::to_string(std::clamp(ncharts, 1, 4)));
  mustache::data charts = mustache::data::type::list;
  for (int i = 1; i <= nlstate; ++i) {
    SvgChart c = small_multiple(ncharts);
    c.title = "Moves from " + state_name(d, i) + ", observed and expected, all individuals";
    c.xlabel = "age at the start of the interval (years)";
    c.desc = "The observed numbers of moves from " + state_name(d, i) +
             " (diamonds) and the numbers the model expects (lines, one dash pattern per "
             "destination), by age band.";
    c.ylabel = "transitions (count)";
    c.ymin = 0;
    // The frame spans the bands, whose middles the points mark.
    c.xmin = g.bands.front().age_lo;
    c.xmax = c.xmin;
    for (const GofBand& b : g.bands) {
      c.xmin = std::min(c.xmin, static_cast<double>(b.age_lo));
      c.xmax = std::max(c.xmax, static_cast<double>(b.age_lo + kAgeBandYears));
    }
    for (int j = 1; j <= nstates; ++j) {
      if (j == i) continue;
      SvgLine obs{"", color_of(j), {}, {}, false, true, "", SvgShape::kDiamond};
      SvgLine exp{"to " + state_name(d, j), color_of(j), {}, {}, j > nlstate, false, dash_of(j - 1),
                  SvgShape::kDiamond};
      for (const GofBand& b : g.bands) {
        const size_t at = static_cast<size_t>((i - 1) * nstates + (j - 1));
        if (at >= b.observed.size()) continue;
        const double mid = b.age_lo + kAgeBandYears / 2.0;
        obs.x.push_back(mid);
        obs.y.push_back(static_cast<double>(b.observed[at]));
        exp.x.push_back(mid);
        exp.y.push_back(b.expected[at]);
      }
      c.lines.push_back(exp);
      c.lines.push_back(obs);
    }
    c.lines.push_back({"observed", "#333", {}, {}, false, true, "", SvgShape::kDiamond});
    charts.push_back(mustache::object{{"svg", svg_chart(c)}});
  }
  gof.set("charts", charts);
  return gof;
}

// The fit: the estimates, -2 log L and the AIC, the verdicts and the
// goodness of fit; "estimated" false when no estimate was computed.
mustache::data fit_section(const SummaryData& d) {
  const Fit& fit = d.fit;
  const Parameters& par = fit.params;
  const ModelDims& dims = d.model.dims;
  const int npar = dims.npar();
  mustache::data out = mustache::data::type::object;
  if (npar < 1 || par.p.empty() || par.p.hi() < npar || d.derived.estimates.rows.empty()) {
    out.set("estimated", false);
    return out;
  }
  out.set("estimated", true);
  const EstimatesTable& table = d.derived.estimates;
  mustache::data rows = mustache::data::type::list;
  for (const EstimateRow& r : table.rows) {
    // As in the linked table, a standard error that is not valid is not
    // shown, nor what derives from it.
    const double se = r.se_valid ? r.se : NAN;
    std::string term = r.c == 2 ? "age (per year)" : r.term;
    switch (r.role) {
      case ParameterRole::kFree:
        break;
      case ParameterRole::kForbidden:
        // A forbidden move has no parameters: one row says so.
        if (r.c == 1) {
          mustache::data row = mustache::object{{"from", state_name(d, r.i)},
                                                {"to", state_name(d, r.j)}};
          row.set("forbidden", true);
          rows.push_back(row);
        }
        continue;
      case ParameterRole::kFixed:
        term += " (fixed)";
        break;
      case ParameterRole::kShared:
        term += " (shared with " + r.shared_with + ")";
        break;
    }
    // exp(intercept) is the odds at age 0, not a ratio.
    mustache::data odds = false;
    if (r.c > 1 && std::isfinite(r.odds_ratio)) {
      odds = mustache::object{{"v", num(r.odds_ratio)}};
      odds.set("ci", std::isfinite(se)
                         ? number_interval(r.odds_ratio_ci.lower, r.odds_ratio_ci.upper)
                         : mustache::data(false));
    }
    mustache::data row = mustache::object{
        {"from", state_name(d, r.i)}, {"to", state_name(d, r.j)}, {"term", term}};
    row.set("forbidden", false);
    row.set("est", number(r.estimate, 6));
    row.set("se", number(se));
    row.set("ci", std::isfinite(se) ? number_interval(r.ci.lower, r.ci.upper)
                                    : mustache::data(false));
    row.set("odds", odds);
    rows.push_back(row);
  }
  out.set("rows", rows);
  out.set("se_not_valid", !table.covariance_valid);
  // -2 log L and AIC: at the optimum when maximised, else at the parameters as read.
  out.set("maximised", maximised(fit));
  out.set("m2logl", plain_fixed(m2logl_at_estimates(fit), 4));
  out.set("aic", plain_fixed(fit.aic, 4));
  out.set("nfree", std::to_string(fit.free_parameters));
  // The verdicts in the words of the console.
  const std::string conv = convergence_verdict(fit);
  out.set("convergence",
          conv.empty() ? mustache::data(false)
                       : mustache::data(mustache::object{{"v", verdict_line(conv)}}));
  const std::string grad = gradient_verdict(fit, dims);
  out.set("gradient", grad.empty() ? mustache::data(false)
                                   : mustache::data(mustache::object{{"v", verdict_line(grad)}}));
  mustache::data hessian = mustache::data::type::object;
  hessian.set("computed", fit.hessian.computed);
  hessian.set("valid", fit.hessian.computed && standard_errors_valid(fit.hessian));
  hessian.set("invalid", fit.hessian.computed && !standard_errors_valid(fit.hessian));
  hessian.set("nearly", fit.hessian.positive_definite);
  const auto labels = [&](const std::vector<int>& v) -> mustache::data {
    if (v.empty()) return false;
    mustache::data l = mustache::data::type::list;
    for (const int t : v) l.push_back(parameter_label(t, dims));
    return mustache::object{{"labels", l}};
  };
  hessian.set("undetermined", labels(fit.hessian.spectrum.offending_parameters));
  hessian.set("nonpositive", labels(fit.hessian.nonpositive_variances));
  out.set("hessian", hessian);
  out.set("gof", goodness_of_fit(d));
  return out;
}

// The largest standardised difference of the observed from the stable
// prevalence, in a sentence with its rule: a check of the stable-state
// assumption of the stable prevalence, not of the fit (the goodness of fit
// of the transitions is that).
mustache::data prevalence_difference(const SummaryData& d) {
  const PrevalenceDifference& pd = d.derived.prevalence_fit;
  mustache::data out = mustache::data::type::object;
  if (pd.found)
    out.set("found", mustache::object{{"z", plain_fixed(pd.z, 2)},
                                      {"state", state_name(d, pd.state)},
                                      {"age", std::to_string(pd.age)},
                                      {"group", group_label(d.model.cov, pd.combination)},
                                      {"observed", plain_fixed(pd.observed, 3)},
                                      {"interviews", std::to_string(pd.interviews)},
                                      {"model", plain_fixed(pd.model, 3)}});
  else
    out.set("found", false);
  out.set("min_n", std::to_string(kMinPrevalenceN));
  out.set("skipped", std::to_string(pd.skipped));
  out.set("ages", std::to_string(pd.skipped + pd.compared));
  return out;
}

// The prevalences: the largest difference, then per group the chart of each
// state; false when the stable prevalence was not computed.
mustache::data prevalence_section(const SummaryData& d) {
  const StablePrevalenceVarianceTable& vpl = d.derived.vpl;
  if (vpl.blocks.empty()) return false;
  mustache::data out = mustache::data::type::object;
  out.set("difference", prevalence_difference(d));
  const int nl = d.inputs.settings.nlstate;
  const int ncomb = static_cast<int>(vpl.blocks.size());
  mustache::data parts = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k) {
    mustache::data charts = mustache::data::type::list;
    for (int j = 1; j <= nl; ++j) {
      const auto& rows = vpl.blocks[static_cast<size_t>(k - 1)];
      SvgChart c = small_multiple(ncomb);
      c.title = "Prevalence of " + state_name(d, j) + ", " + group_label(d.model.cov, k);
      c.ylabel = "probability";
      c.desc = "The stable prevalence of " + state_name(d, j) +
               " by age (line) with its 95 % interval (shaded band), and the prevalence observed "
               "in the survey (diamonds), for " +
               group_label(d.model.cov, k) + ".";
      age_axis(d, c);
      c.ymin = 0;
      c.ymax = 1;
      SvgBand band{"95 % interval", color_of(j), {}, {}, {}, 0.25};
      SvgLine line{"stable prevalence", color_of(j), {}, {}, false, false, "", SvgShape::kDiamond};
      for (const auto& r : rows) {
        if (r.pl.empty() || r.pl.hi() < j) continue;
        const double p = r.pl[j], se = standard_error(r.var[j]);
        add_point(line, band, r.age, p, se, 1.0);
      }
      c.bands.push_back(band);
      c.lines.push_back(line);
      if (!d.derived.period.probs.empty()) {
        SvgLine obs{"observed", "#333", {}, {}, false, true, "", SvgShape::kDiamond};
        const int a0 = static_cast<int>(std::floor(d.inputs.settings.bage));
        const int a1 = static_cast<int>(std::floor(d.inputs.settings.fage));
        for (int a = a0; a <= a1 && a1 - a0 < 1000; ++a) {
          obs.x.push_back(a);
          obs.y.push_back(probs_at(d.derived.period.probs, a, j, k));
        }
        c.lines.push_back(obs);
      }
      charts.push_back(chart_item(svg_chart(c)));
    }
    parts.push_back(
        group_part(ncomb, k, "Prevalences, " + group_label(d.model.cov, k), nl, charts));
  }
  out.set("parts", parts);
  return out;
}

// The ages of the expectancy table: the multiples of 10 in b0..b1, or b0.
std::vector<int> table_ages(int b0, int b1) {
  std::vector<int> ages;
  // Rounds b0 up to a multiple of 10 by integer division: 50 stays 50 and 51 becomes 60. A range
  // from 51 to 58 holds no such multiple and gives the single age 51 below; a reversed range gives
  // an empty list.
  for (int a = (b0 + 9) / 10 * 10; a <= b1; a += 10) ages.push_back(a);
  if (ages.empty() && b0 <= b1) ages.push_back(b0);
  return ages;
}

// A cell of the expectancy table: the expectancy, its delta-method interval
// on the log scale and, with draws, the simulation interval, with
// replicates, the bootstrap interval (blo, bhi).
mustache::data expectancy_cell(double e, double var, const std::vector<double>* lo,
                               const std::vector<double>* hi, std::size_t at,
                               const std::vector<double>* blo = nullptr,
                               const std::vector<double>* bhi = nullptr) {
  const auto pair = [](double a, double b) -> mustache::data {
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    return mustache::object{{"lo", fixed(a, 2)}, {"hi", fixed(b, 2)}};
  };
  const Interval iv = years_interval(e, standard_error(var));
  mustache::data c = mustache::data::type::object;
  c.set("e", std::isfinite(e) ? mustache::data(mustache::object{{"v", fixed(e, 2)}})
                              : mustache::data(false));
  c.set("ci", pair(iv.lower, iv.upper));
  if (std::isfinite(e) && lo != nullptr && at < lo->size() && at < hi->size())
    c.set("sim", mustache::object{{"iv", pair((*lo)[at], (*hi)[at])}});
  else
    c.set("sim", false);
  if (std::isfinite(e) && blo != nullptr && at < blo->size() && at < bhi->size())
    c.set("boot", mustache::object{{"iv", pair((*blo)[at], (*bhi)[at])}});
  else
    c.set("boot", false);
  return c;
}

// Where the simulation bounds of group k start (forecast/derived_tables.h):
// per combination, age, state of origin, e_i1 .. e_i,nlstate and e_i.; the
// totals per combination and row, e.. then e.1 .. e.nlstate.
struct SimOffsets {
  std::size_t expectancy = 0, total = 0;
};

std::vector<SimOffsets> sim_offsets(const SummaryData& d) {
  const std::vector<TotalExpectancies>& total_tables = d.derived.expectancies.total;
  const std::vector<HealthExpectancies>& health = d.derived.expectancies.health;
  std::vector<SimOffsets> v;
  const int nl = d.inputs.settings.nlstate;
  const std::size_t width = static_cast<std::size_t>(nl + 1);
  SimOffsets at;
  for (std::size_t k = 0; k < health.size(); ++k) {
    v.push_back(at);
    const HealthExpectancies& he = health[k];
    if (he.computed)
      at.expectancy +=
          static_cast<std::size_t>(he.b1 - he.b0 + 1) * static_cast<std::size_t>(nl) * width;
    if (k < total_tables.size()) at.total += total_tables[k].rows.size() * width;
  }
  return v;
}

// One figure of the key results: an expectancy and its 95 % interval (the
// simulation interval when there are draws, else the delta method's).
struct KeyFigure {
  double est = NAN, lo = NAN, hi = NAN;
};

KeyFigure key_figure(double e, double var, const std::vector<double>* lo,
                     const std::vector<double>* hi, std::size_t at) {
  KeyFigure f;
  if (!std::isfinite(e)) return f;
  f.est = e;
  if (lo != nullptr) {
    if (at < lo->size() && at < hi->size()) {
      f.lo = (*lo)[at];
      f.hi = (*hi)[at];
    }
    return f;
  }
  const Interval iv = years_interval(e, standard_error(var));
  f.lo = iv.lower;
  f.hi = iv.upper;
  return f;
}

// The figures of group k at age a: from origin 0 (the population, the
// starting states weighted by their prevalence) or i, measure 0 (the total
// expectancy) or j (the years in state j). Missing when the age is outside
// the tables.
KeyFigure key_figure_at(const SummaryData& d, const std::vector<SimOffsets>& offsets, int k,
                        int a, int origin, int measure) {
  const std::vector<TotalExpectancies>& total_tables = d.derived.expectancies.total;
  const std::vector<HealthExpectancies>& health = d.derived.expectancies.health;
  const int nl = d.inputs.settings.nlstate;
  const bool sim = d.derived.sim.draws > 0;
  const std::size_t width = static_cast<std::size_t>(nl + 1);
  const std::size_t kk = static_cast<std::size_t>(k - 1);
  if (origin == 0) {
    if (kk >= total_tables.size()) return {};
    const TotalExpectancies& te = total_tables[kk];
    for (std::size_t n = 0; n < te.rows.size(); ++n) {
      const TotalExpectancyRow& r = te.rows[n];
      if (r.age != a || r.e.empty() || r.e.hi() < nl) continue;
      const std::size_t at = offsets[kk].total + n * width + static_cast<std::size_t>(measure);
      return measure == 0
                 ? key_figure(r.total, r.total_var, sim ? &d.derived.sim.lower.total : nullptr,
                              sim ? &d.derived.sim.upper.total : nullptr, at)
                 : key_figure(r.e[measure], r.var[measure],
                              sim ? &d.derived.sim.lower.total : nullptr,
                              sim ? &d.derived.sim.upper.total : nullptr, at);
    }
    return {};
  }
  if (kk >= health.size()) return {};
  const HealthExpectancies& he = health[kk];
  if (!he.computed || a < he.b0 || a > he.b1) return {};
  const std::size_t row =
      offsets[kk].expectancy +
      (static_cast<std::size_t>(a - he.b0) * nl + static_cast<std::size_t>(origin - 1)) * width;
  const std::vector<double>* lo = sim ? &d.derived.sim.lower.expectancy : nullptr;
  const std::vector<double>* hi = sim ? &d.derived.sim.upper.expectancy : nullptr;
  if (measure == 0) {
    if (he.total.empty() || he.total_var.empty()) return {};
    return key_figure(he.total[origin][a], he.total_var[origin][a], lo, hi,
                      row + static_cast<std::size_t>(nl));
  }
  return key_figure(he.e[origin][measure][a], he.var[origin][measure][a], lo, hi,
                    row + static_cast<std::size_t>(measure - 1));
}

// The key results: the groups compared at the chosen ages, as a forest
// chart (population-based, one row per group and age) and a compact table
// with the groups as columns; false when there are no expectancies.
mustache::data key_results(const SummaryData& d) {
  const std::vector<HealthExpectancies>& health = d.derived.expectancies.health;
  const bool sim = d.derived.sim.draws > 0;
  if (health.empty() || d.report_ages.empty()) return false;
  const int nl = d.inputs.settings.nlstate;
  const int ncomb = static_cast<int>(health.size());
  const std::vector<SimOffsets> offsets = sim_offsets(d);
  mustache::data key = mustache::data::type::object;
  std::string ages;
  for (std::size_t n = 0; n < d.report_ages.size(); ++n)
    ages += (n == 0 ? "" : n + 1 == d.report_ages.size() ? " and " : ", ") +
            std::to_string(d.report_ages[n]);
  key.set("ages", ages);
  key.set("draws",
          sim ? mustache::data(std::to_string(d.derived.sim.draws)) : mustache::data(false));
  // Ages outside the expectancy tables are said, and left empty.
  mustache::data outside = mustache::data::type::list;
  const HealthExpectancies& first = health.front();
  for (const int a : d.report_ages)
    if (!first.computed || a < first.b0 || a > first.b1)
      outside.push_back(mustache::object{{"age", std::to_string(a)}});
  key.set("outside", outside);
  // The chart.
  SvgForest f;
  f.title = "Expected years by group, population-based";
  f.desc = "Dot-and-whisker chart with one row per age and covariate group: the total life "
           "expectancy and the years expected in each state, weighted by the prevalence of the "
           "starting states at that age, each with its 95 % interval (" +
           std::string(sim ? "simulation" : "delta method") + ").";
  f.xlabel = "years";
  f.width = 350;
  SvgForestSeries total{"total", "#222", SvgShape::kCircle, {}, {}, {}};
  std::vector<SvgForestSeries> in(static_cast<std::size_t>(nl));
  for (int j = 1; j <= nl; ++j)
    in[static_cast<std::size_t>(j - 1)] = {"in " + state_name(d, j), color_of(j), shape_of(j), {},
                                           {}, {}};
  for (const int a : d.report_ages) {
    for (int k = 1; k <= ncomb; ++k) {
      f.rows.push_back(ncomb > 1 ? group_label(d.model.cov, k) : "age " + std::to_string(a));
      f.headings.push_back(ncomb > 1 ? "age " + std::to_string(a) : "");
      const auto put = [](SvgForestSeries& se, const KeyFigure& kf) {
        se.est.push_back(kf.est);
        se.lo.push_back(kf.lo);
        se.hi.push_back(kf.hi);
      };
      put(total, key_figure_at(d, offsets, k, a, 0, 0));
      for (int j = 1; j <= nl; ++j)
        put(in[static_cast<std::size_t>(j - 1)], key_figure_at(d, offsets, k, a, 0, j));
    }
  }
  f.series.push_back(total);
  for (SvgForestSeries& se : in) f.series.push_back(se);
  key.set("chart", svg_forest(f));
  key.set("few", f.rows.size() <= 12);
  // The columns of the table: the groups of the expectancies.
  mustache::data columns = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k)
    columns.push_back(mustache::object{{"label", group_label(d.model.cov, k)}});
  key.set("columns", columns);
  // The table, the groups as columns: per age the population total, the
  // population's years in each state, then the total from each state.
  mustache::data blocks = mustache::data::type::list;
  const int nrows = 1 + nl + nl;
  for (const int a : d.report_ages) {
    mustache::data rows = mustache::data::type::list;
    for (int r = 0; r < nrows; ++r) {
      const int origin = r <= nl ? 0 : r - nl;
      const int measure = r <= nl ? r : 0;
      mustache::data row = mustache::data::type::object;
      row.set("span", r == 0 ? mustache::data(std::to_string(nrows)) : mustache::data(false));
      row.set("age", std::to_string(a));
      row.set("what", r == 0      ? "total, population"
                      : r <= nl   ? "in " + state_name(d, measure) + ", population"
                                  : "total, from " + state_name(d, origin));
      mustache::data cells = mustache::data::type::list;
      for (int k = 1; k <= ncomb; ++k) {
        const KeyFigure kf = key_figure_at(d, offsets, k, a, origin, measure);
        mustache::data cell = mustache::data::type::object;
        cell.set("est", plain_fixed(kf.est, 1));
        const bool iv = std::isfinite(kf.lo) && std::isfinite(kf.hi);
        cell.set("interval", iv);
        cell.set("lo", plain_fixed(kf.lo, 1));
        cell.set("hi", plain_fixed(kf.hi, 1));
        cells.push_back(cell);
      }
      row.set("cells", cells);
      rows.push_back(row);
    }
    blocks.push_back(mustache::object{{"rows", rows}});
  }
  key.set("blocks", blocks);
  return key;
}

// The health expectancies: per group a table at the ages in steps of 10,
// then the stacked charts; false when they were not computed.
mustache::data expectancy_section(const SummaryData& d) {
  const std::vector<TotalExpectancies>& total_tables = d.derived.expectancies.total;
  const std::vector<HealthExpectancies>& health = d.derived.expectancies.health;
  const bool sim = d.derived.sim.draws > 0;
  if (health.empty()) return false;
  mustache::data out = mustache::data::type::object;
  mustache::data tables = mustache::data::type::list;
  const int nl = d.inputs.settings.nlstate;
  const int ncomb = static_cast<int>(health.size());
  // The simulation bounds, laid out as forecast/derived_tables.h says: per
  // combination, age, state of origin, e_i1 .. e_i,nlstate and e_i.; the
  // totals per combination and row, e.. then e.1 .. e.nlstate.
  const std::vector<double>* elo = sim ? &d.derived.sim.lower.expectancy : nullptr;
  const std::vector<double>* ehi = sim ? &d.derived.sim.upper.expectancy : nullptr;
  const std::vector<double>* tlo = sim ? &d.derived.sim.lower.total : nullptr;
  const std::vector<double>* thi = sim ? &d.derived.sim.upper.total : nullptr;
  const bool boot = d.derived.boot.replicates > 0;
  const std::vector<double>* eblo = boot ? &d.derived.boot.lower.expectancy : nullptr;
  const std::vector<double>* ebhi = boot ? &d.derived.boot.upper.expectancy : nullptr;
  const std::vector<double>* tblo = boot ? &d.derived.boot.lower.total : nullptr;
  const std::vector<double>* tbhi = boot ? &d.derived.boot.upper.total : nullptr;
  std::size_t e_offset = 0, t_offset = 0;
  const std::size_t width = static_cast<std::size_t>(nl + 1);
  // The tables, one per group.
  for (int k = 1; k <= ncomb; ++k) {
    const HealthExpectancies& he = health[static_cast<size_t>(k - 1)];
    const TotalExpectancies* te = static_cast<int>(total_tables.size()) >= k
                                      ? &total_tables[static_cast<size_t>(k - 1)]
                                      : nullptr;
    const std::size_t e_base = e_offset, t_base = t_offset;
    if (he.computed)
      e_offset +=
          static_cast<std::size_t>(he.b1 - he.b0 + 1) * static_cast<std::size_t>(nl) * width;
    if (te != nullptr) t_offset += te->rows.size() * width;
    mustache::data table =
        mustache::object{{"k", std::to_string(k)},
                         {"summary", "Health expectancies, " + group_label(d.model.cov, k)}};
    table.set("open", ncomb <= 2);
    table.set("computed", he.computed);
    mustache::data states = mustache::data::type::list;
    for (int j = 1; j <= nl; ++j) states.push_back(state_name(d, j));
    table.set("states", states);
    mustache::data rows = mustache::data::type::list;
    for (const int a : he.computed ? table_ages(he.b0, he.b1) : std::vector<int>{}) {
      for (int i = 1; i <= nl; ++i) {
        const std::size_t row =
            e_base +
            (static_cast<std::size_t>(a - he.b0) * nl + static_cast<std::size_t>(i - 1)) * width;
        mustache::data cells = mustache::data::type::list;
        for (int j = 1; j <= nl; ++j)
          cells.push_back(expectancy_cell(he.e[i][j][a], he.var[i][j][a], elo, ehi,
                                          row + static_cast<std::size_t>(j - 1), eblo, ebhi));
        // A table made without its totals shows them missing.
        const bool totals = !he.total.empty() && !he.total_var.empty();
        cells.push_back(expectancy_cell(totals ? he.total[i][a] : NAN,
                                        totals ? he.total_var[i][a] : NAN, elo, ehi,
                                        row + static_cast<std::size_t>(nl), eblo, ebhi));
        mustache::data r = mustache::object{{"age", std::to_string(a)}, {"from", state_name(d, i)}};
        r.set("population", false);
        r.set("cells", cells);
        rows.push_back(r);
      }
      if (te == nullptr) continue;
      for (std::size_t n = 0; n < te->rows.size(); ++n) {
        const TotalExpectancyRow& tr = te->rows[n];
        if (static_cast<int>(tr.age) != a || tr.e.empty()) continue;
        const std::size_t row = t_base + n * width;
        mustache::data cells = mustache::data::type::list;
        for (int j = 1; j <= nl; ++j)
          cells.push_back(expectancy_cell(tr.e[j], tr.var[j], tlo, thi,
                                          row + static_cast<std::size_t>(j), tblo, tbhi));
        cells.push_back(expectancy_cell(tr.total, tr.total_var, tlo, thi, row, tblo, tbhi));
        mustache::data r = mustache::object{{"age", std::to_string(a)}, {"from", "population"}};
        r.set("population", true);
        r.set("cells", cells);
        rows.push_back(r);
      }
    }
    table.set("rows", rows);
    tables.push_back(table);
  }
  out.set("tables", tables);
  // The stacked charts of the population expectancies, on one y axis.
  out.set("stacked", false);
  if (total_tables.empty()) return out;
  double ymax = 0;
  for (const TotalExpectancies& te : total_tables)
    for (const TotalExpectancyRow& r : te.rows)
      if (std::isfinite(r.total)) ymax = std::max(ymax, r.total);
  mustache::data stacked = mustache::data::type::list;
  for (size_t kk = 0; kk < total_tables.size(); ++kk) {
    const TotalExpectancies& te = total_tables[kk];
    SvgChart c = small_multiple(static_cast<int>(total_tables.size()));
    c.title = "Expected years by state, " + group_label(d.model.cov, static_cast<int>(kk) + 1);
    c.ylabel = "years";
    c.desc =
        "The years expected in each state by age, stacked from the first state up in the "
        "order of the legend, the top edge of each layer in its own dash pattern: the top "
        "of the last layer is the total life expectancy, for " +
        group_label(d.model.cov, static_cast<int>(kk) + 1) + ".";
    age_axis(d, c);
    c.ymin = 0;
    if (ymax > 0) c.ymax = rounded_up(ymax);
    std::vector<double> below(te.rows.size(), 0.0);
    for (int j = 1; j <= nl; ++j) {
      // Each layer's top edge drawn in its own dash, named in the legend, so
      // that the layers differ by more than their colour.
      SvgBand b{"", color_of(j), {}, {}, {}, 0.7};
      SvgLine top{state_name(d, j), color_of(j), {}, {}, false, false, dash_of(j - 1),
                  SvgShape::kDiamond};
      for (size_t r = 0; r < te.rows.size(); ++r) {
        const TotalExpectancyRow& row = te.rows[r];
        const double e = row.e.empty() || row.e.hi() < j ? NAN : row.e[j];
        b.x.push_back(row.age);
        b.lo.push_back(below[r]);
        below[r] += e;
        b.hi.push_back(below[r]);
      }
      top.x = b.x;
      top.y = b.hi;
      c.bands.push_back(b);
      c.lines.push_back(top);
    }
    stacked.push_back(chart_item(svg_chart(c), static_cast<int>(kk) + 1));
  }
  out.set("stacked",
          mustache::object{
              {"columns", std::to_string(std::clamp(static_cast<int>(total_tables.size()), 1, 4))},
              {"charts", stacked}});
  return out;
}

// The total mortality: a chart per group; false when it was not computed.
mustache::data mortality_section(const SummaryData& d) {
  const std::vector<ExpectancyVariances>& mv = d.derived.expectancies.mortality;
  if (mv.empty()) return false;
  const int ncomb = static_cast<int>(mv.size());
  double ymax = 0;
  for (const ExpectancyVariances& v : mv)
    for (const VarianceRow& r : v.rows)
      for (int j = v.nlstate + 1; j <= v.ns && !r.death.empty(); ++j) {
        const double hi = normal_interval(r.death[j], standard_error(r.death_var[j])).upper;
        if (std::isfinite(hi)) ymax = std::max(ymax, hi);
      }
  mustache::data charts = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k) {
    const ExpectancyVariances& v = (mv)[static_cast<size_t>(k - 1)];
    SvgChart c = small_multiple(ncomb);
    c.title = "Total mortality, " + group_label(d.model.cov, k);
    c.ylabel = "probability of dying";
    c.desc =
        "The probability of dying within one expectancy step by age (line) with its 95 % "
        "interval (shaded band), for " +
        group_label(d.model.cov, k) + ".";
    age_axis(d, c);
    c.ymin = 0;
    if (ymax > 0) c.ymax = rounded_up(ymax);
    for (int j = v.nlstate + 1; j <= v.ns; ++j) {
      SvgBand band{"", color_of(j), {}, {}, {}, 0.2};
      SvgLine line{v.ns - v.nlstate == 1 ? "all causes" : state_name(d, j),
                   color_of(j),
                   {},
                   {},
                   false,
                   false, "", SvgShape::kDiamond};
      line.dash = dash_of(j - v.nlstate - 1);
      for (const VarianceRow& r : v.rows) {
        if (r.death.empty() || r.death.hi() < j) continue;
        const double p = r.death[j], se = standard_error(r.death_var[j]);
        add_point(line, band, r.age, p, se);
      }
      c.bands.push_back(band);
      c.lines.push_back(line);
    }
    charts.push_back(chart_item(svg_chart(c), k));
  }
  return mustache::object{{"columns", std::to_string(std::clamp(ncomb, 1, 4))},
                          {"charts", charts}};
}

// The prevalence forecast by date: for each live state and group, the
// share in that state at a few ages reached, over the projection years.
// False when the forecast could not be tabulated (a sentence says so).
mustache::data forecast_section(const SummaryData& d) {
  if (d.inputs.settings.prevforecast != 1) return false;
  const PrevalenceForecast& fc = d.derived.forecast;
  if (fc.outcome != PrevalenceForecast::Outcome::kProjected || fc.blocks.empty()) return false;
  const int nl = fc.nlstate;
  const int ncomb = static_cast<int>(fc.blocks.size());
  // The ages followed: the multiples of 10 reached in the forecast.
  double amin = INFINITY, amax = -INFINITY;
  for (const std::vector<ForecastYear>& b : fc.blocks)
    for (const ForecastYear& fy : b)
      for (const ForecastRow& r : fy.rows) {
        amin = std::min(amin, r.age);
        amax = std::max(amax, r.age);
      }
  std::vector<int> ages;
  if (amin <= amax && amax - amin < 1000)
    ages = table_ages(static_cast<int>(std::ceil(amin)), static_cast<int>(std::floor(amax)));
  mustache::data parts = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k) {
    mustache::data charts = mustache::data::type::list;
    for (int j = 1; j <= nl; ++j) {
      const std::vector<ForecastYear>& years = fc.blocks[static_cast<size_t>(k - 1)];
      SvgChart c = small_multiple(ncomb);
      c.title = "Forecast of " + state_name(d, j) + ", " + group_label(d.model.cov, k);
      c.xlabel = "year";
      c.ylabel = "share in the state";
      c.desc = "The forecast share in " + state_name(d, j) +
               " by calendar year, one line per age reached, each with its own dash pattern.";
      c.ymin = 0;
      c.ymax = 1;
      // p.j of state j: after P_1j .. P_nlstate,j.
      const size_t at = static_cast<size_t>((j - 1) * (nl + 1) + nl);
      for (size_t n = 0; n < ages.size(); ++n) {
        SvgLine line{"age " + std::to_string(ages[n]), kColors[n % 8], {}, {}, false, false, "", SvgShape::kDiamond};
        line.dash = dash_of(static_cast<int>(n));
        for (const ForecastYear& fy : years)
          for (const ForecastRow& r : fy.rows)
            if (r.age == ages[n] && at < r.values.size()) {
              line.x.push_back(fy.year);
              line.y.push_back(r.values[at]);
            }
        if (!line.x.empty()) c.lines.push_back(line);
      }
      charts.push_back(chart_item(svg_chart(c)));
    }
    parts.push_back(group_part(ncomb, k, "Forecast, " + group_label(d.model.cov, k), nl, charts));
  }
  return mustache::object{{"parts", parts}};
}

// The one-step probabilities: per group the moves from each live state;
// false when they were not computed.
mustache::data onestep_section(const SummaryData& d) {
  const Settings& st = d.inputs.settings;
  const OneStepProbabilities& op = d.derived.onestep;
  if (op.combinations.empty() || op.ns < 1) return false;
  const int ns = op.ns;
  const int ncomb = static_cast<int>(op.combinations.size());
  // One shared y axis: the largest upper bound of any move.
  double ymax = 0;
  for (const OneStepCombination& comb : op.combinations)
    for (const OneStepAgeRow& r : comb.rows)
      for (int i = 1; i <= op.nlstate; ++i)
        for (int j = 1; j <= ns; ++j) {
          if (j == i) continue;
          const int m = (i - 1) * ns + j;
          const double hi = normal_interval(r.prob[m], standard_error(r.cov[m][m])).upper;
          if (std::isfinite(hi)) ymax = std::max(ymax, hi);
          if (std::isfinite(r.prob[m])) ymax = std::max(ymax, r.prob[m]);
        }
  mustache::data parts = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k) {
    mustache::data charts = mustache::data::type::list;
    for (int i = 1; i <= op.nlstate; ++i) {
      const OneStepCombination& comb = op.combinations[static_cast<size_t>(k - 1)];
      SvgChart c = small_multiple(ncomb);
      c.title = "Moves from " + state_name(d, i) + ", " + group_label(d.model.cov, k);
      c.ylabel = "probability in one step";
      c.desc = "The probability of each move from " + state_name(d, i) +
               " within one step by age, one line per destination (each with its own dash "
               "pattern), with its 95 % interval (shaded band).";
      age_axis(d, c);
      c.ymin = 0;
      if (ymax > 0) c.ymax = rounded_up(ymax);
      for (int j = 1; j <= ns; ++j) {
        if (j == i) continue;
        const int m = (i - 1) * ns + j;
        SvgBand band{"", color_of(j), {}, {}, {}, 0.2};
        SvgLine line{"to " + state_name(d, j), color_of(j), {}, {}, j > st.nlstate, false, "", SvgShape::kDiamond};
        line.dash = dash_of(j - 1);
        for (const OneStepAgeRow& r : comb.rows) {
          const double p = r.prob[m], se = standard_error(r.cov[m][m]);
          add_point(line, band, r.age, p, se);
        }
        c.bands.push_back(band);
        c.lines.push_back(line);
      }
      charts.push_back(chart_item(svg_chart(c)));
    }
    parts.push_back(group_part(ncomb, k, "One-step probabilities, " + group_label(d.model.cov, k),
                               op.nlstate, charts));
  }
  return mustache::object{{"parts", parts}};
}

}  // namespace

// The name has no directory part; the relative links of the page expect it to lie beside the
// result directory.
std::string summary_page_name(const FileNames& names) {
  return names.optionfilefiname + "-summary.html";
}

std::string summary_page_html(const SummaryData& d) {
  const Settings& st = d.inputs.settings;
  const int ncomb = ncombinations(d.model.cov);
  mustache::data page = mustache::data::type::object;
  page.set("title", st.title.empty() ? d.inputs.names.optionfile : st.title);
  page.set("report_page", d.inputs.names.optionfilehtm);
  page.set("csv", d.inputs.names.optionfilefiname + "/csv/");
  page.set("has_forecast", st.prevforecast == 1);
  // The covariate groups: toggled with several, compared in the key results.
  mustache::data groups = mustache::data::type::list;
  for (int k = 1; k <= ncomb; ++k)
    groups.push_back(
        mustache::object{{"k", std::to_string(k)}, {"label", group_label(d.model.cov, k)}});
  page.set("groups", groups);
  page.set("toggles", ncomb >= 2);
  page.set("folded", ncomb > 2);
  page.set("key", key_results(d));
  // The run and the data.
  // The formula "." (or none) has no covariate term; the others with the
  // names of the covariates: V1+V2*age as sex+pdiag*age.
  const bool no_terms = st.model.empty() || st.model == ".";
  std::string formula;
  for (std::size_t b = 0; !no_terms;) {
    const std::size_t e = st.model.find('+', b);
    formula +=
        (b == 0 ? "" : "+") +
        name_term(d.model.cov.terms.labels, st.model.substr(b, e == std::string::npos ? e : e - b));
    if (e == std::string::npos) break;
    b = e + 1;
  }
  page.set("run", mustache::object{
                      {"title", st.title},
                      {"parameter_file", d.inputs.names.optionfile},
                      {"data_file", st.datafile},
                      {"result_directory", d.inputs.names.optionfilefiname},
                      {"nlstate", std::to_string(st.nlstate)},
                      {"ndeath", std::to_string(st.ndeath)},
                      {"model", no_terms ? std::string("none") : formula},
                      {"stepm", std::to_string(st.stepm)},
                      {"mle", std::to_string(st.mle)},
                      {"date", d.date},
                      {"version", d.version},
                      {"options", d.options.empty() ? std::string("none") : d.options},
                  });
  page.set("data", mustache::object{
                       {"individuals", std::to_string(d.inputs.survey.imx)},
                       {"age_min", plain_fixed(d.inputs.survey.agemin_obs, 1)},
                       {"age_max", plain_fixed(d.inputs.survey.agemax_obs, 1)},
                       {"delay_min", std::to_string(d.inputs.survey.jmin)},
                       {"delay_max", std::to_string(d.inputs.survey.jmax)},
                       {"delay_mean", plain_fixed(d.inputs.survey.jmean, 1)},
                   });
  // The observed transitions: what the data can say about each transition.
  const TransitionCounts& t = d.observed.transitions.total;
  if (t.count.empty()) {
    page.set("transitions", false);
  } else {
    mustache::data to = mustache::data::type::list;
    for (int j = 1; j <= t.nstates; ++j) to.push_back(state_name(d, j));
    mustache::data from = mustache::data::type::list;
    for (int i = 1; i <= t.nlstate; ++i) {
      mustache::data counts = mustache::data::type::list;
      for (int j = 1; j <= t.nstates; ++j) counts.push_back(std::to_string(t.at(i, j)));
      from.push_back(mustache::object{
          {"state", state_name(d, i)}, {"counts", counts}, {"years", plain_fixed(t.years(i), 1)}});
    }
    page.set("transitions", mustache::object{{"to", to}, {"from", from}});
  }
  // The sections whose tables and charts the builders above write.
  page.set("fit", fit_section(d));
  page.set("prevalence", prevalence_section(d));
  page.set("expectancies", expectancy_section(d));
  page.set("draws", d.derived.sim.draws > 0 ? mustache::data(std::to_string(d.derived.sim.draws))
                                            : mustache::data(false));
  if (d.derived.boot.replicates > 0)
    page.set("bootstrap",
             mustache::object{{"replicates", std::to_string(d.derived.boot.replicates)},
                              {"failed", std::to_string(d.derived.boot.failed)}});
  else
    page.set("bootstrap", false);
  page.set("mortality", mortality_section(d));
  {
    const std::vector<ExpectancyVariances>& mv = d.derived.expectancies.mortality;
    const bool popbased = !mv.empty() && mv.front().popbased == 1;
    // One expectancy step: a whole number of model steps.
    const int estepm = !mv.empty() ? mv.front().estepm : st.estepm;
    const int months =
        st.stepm > 0 && estepm >= st.stepm ? estepm / st.stepm * st.stepm : st.stepm;
    page.set("mortality_months", std::to_string(months));
    page.set("mortality_weights", popbased ? "observed" : "stable");
  }
  page.set("forecast", forecast_section(d));
  page.set("onestep", onestep_section(d));
  page.set("stepm", std::to_string(st.stepm));
  mustache::mustache tmpl(summary_page_template());
  // A template that does not parse (a build fault) gives no page at all,
  // which the writer reports, rather than a page with parts missing.
  if (!tmpl.is_valid()) return "";
  tmpl.set_custom_escape([](const std::string& text) { return html_escape(text); });
  // The lines that the template's tags and comments leave empty are
  // dropped: the page has no line that is empty on purpose.
  const std::string text = tmpl.render(page);
  std::string h;
  h.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) h.append(text, at, end - at).push_back('\n');
    at = end + 1;
  }
  return h;
}

Status write_summary_page(const std::string& path, const SummaryData& d, Sink& out) {
  const std::string page = summary_page_html(d);
  if (page.empty()) {
    out.alert_and_log("Problem with the summary page %s: its template could not be read\n",
                      path.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  File f(path, "w");
  if (!f.is_open()) {
    out.alert_and_log("Problem with the summary page %s: it cannot be created (%s)\n", path.c_str(),
                      std::strerror(errno));
    return Status::exit(ExitStatus::kFailure);
  }
  f.pf("%s", page.c_str());
  return close_result(f, out);
}

}  // namespace movra
