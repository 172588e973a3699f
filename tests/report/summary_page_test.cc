// The summary page: its HTML5 structure, the escaping of every text from
// the input, every covariate group of a two-covariate model, no "NaN"
// shown for a missing number, and the failure path of its file.
#include "report/summary_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "report/svg.h"
#include "report_fixtures.h"

namespace movra {
namespace {

using testing_report::count;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fitted two-state model V1+V2 with two binary covariates (4 groups),
// ages 50..100, every derived table filled; one variance is negative and
// one prevalence and one expectancy are missing, as a real run may give.
struct PageFixture {
  Inputs inputs;
  Model model;
  Observed observed;
  mutable Fit fit;          // its derived figures are set by data()
  mutable Derived derived;  // its estimates table is made by data()

  PageFixture() {
    Settings& settings = inputs.settings;
    settings = testing_report::two_state_settings();
    settings.prevforecast = 1;
    inputs.names = testing_report::run1_names();
    Survey& survey = inputs.survey;
    survey.imx = 300;
    survey.agemin_obs = 50.2;
    survey.agemax_obs = 99.9;
    survey.jmin = 10;
    survey.jmax = 14;
    survey.jmean = 12;
    model.cov = testing_report::two_binary_covariates();
    ModelDims& dims = model.dims;
    ObservedPrevalence& period = derived.period;
    StablePrevalenceVarianceTable& vpl = derived.vpl;
    std::vector<HealthExpectancies>& health = derived.expectancies.health;
    std::vector<TotalExpectancies>& total = derived.expectancies.total;
    OneStepProbabilities& onestep = derived.onestep;
    std::vector<ExpectancyVariances>& mortality = derived.expectancies.mortality;
    ObservedTransitions& transitions = observed.transitions;
    GoodnessOfFit& gof = derived.gof;
    PrevalenceDifference& prevalence_fit = derived.prevalence_fit;
    PrevalenceForecast& forecast = derived.forecast;
    settings.title = "Survey <script>alert(\"x\")</script> & 'co'";
    settings.datafile = "a&b<1>.txt";
    settings.model = "V1+V2";
    dims.nlstate = 2;
    dims.ndeath = 1;
    dims.ncovmodel = 4;
    const int npar = dims.npar();
    fit.params.npar = npar;
    fit.params.p = nr::vector(1, npar);
    fit.params.covmat = nr::matrix(1, npar, 1, npar);
    for (int i = 1; i <= npar; ++i) {
      fit.params.p[i] = -0.125 * i;
      for (int j = 1; j <= npar; ++j) fit.params.covmat[i][j] = i == j ? 0.0004 : 0;
    }
    fit.params.covmat[3][3] = -1;  // a variance that is not positive: no SE
    fit.m2logl = 1234.5;
    fit.iterations = 7;
    fit.stop = MinimiserStop::kConverged;
    fit.ftol = 1e-8;
    fit.relative_change = 2.5e-9;
    fit.hessian.computed = true;
    fit.hessian.positive_definite = false;
    fit.hessian.nonpositive_variances = {3};

    period.probs = alloc_probs(2, 4);
    for (int k = 1; k <= 4; ++k)
      for (int a = 50; a <= 100; a += 5) {
        period.probs[a][1][k] = 0.6;
        period.probs[a][2][k] = 0.4;
      }
    vpl.nlstate = 2;
    vpl.blocks.resize(4);
    health.resize(4);
    total.resize(4);
    for (int k = 1; k <= 4; ++k) {
      for (int a = 50; a <= 100; ++a) {
        StablePrevalenceVarianceRow r;
        r.age = a;
        r.pl = nr::vector(1, 2);
        r.var = nr::vector(1, 2);
        r.pl[1] = 0.9 - 0.005 * (a - 50);
        r.pl[2] = 1 - r.pl[1];
        r.var[1] = r.var[2] = 1e-4;
        if (k == 2 && a == 70) r.pl[1] = kNaN;
        vpl.blocks[static_cast<size_t>(k - 1)].push_back(std::move(r));
      }
      HealthExpectancies& he = health[static_cast<size_t>(k - 1)];
      he.computed = true;
      he.k = k;
      he.nlstate = 2;
      he.b0 = 50;
      he.b1 = 100;
      he.e = nr::ma3x(1, 2, 1, 2, 50, 100);
      he.var = nr::ma3x(1, 2, 1, 2, 50, 100);
      he.total = nr::matrix(1, 2, 50, 100);
      he.total_var = nr::matrix(1, 2, 50, 100);
      TotalExpectancies& te = total[static_cast<size_t>(k - 1)];
      te.nlstate = 2;
      for (int a = 50; a <= 100; ++a) {
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 2; ++j) {
            he.e[i][j][a] = (100 - a) * (i == j ? 0.3 : 0.1);
            he.var[i][j][a] = 0.01;
          }
        for (int i = 1; i <= 2; ++i) {
          he.total[i][a] = he.e[i][1][a] + he.e[i][2][a];
          he.total_var[i][a] = 0.04;
        }
        TotalExpectancyRow row;
        row.age = a;
        row.e = nr::vector(1, 2);
        row.var = nr::vector(1, 2);
        row.e[1] = (100 - a) * 0.3;
        row.e[2] = (100 - a) * 0.1;
        row.var[1] = row.var[2] = 0.01;
        row.total = row.e[1] + row.e[2];
        row.total_var = 0.03;
        te.rows.push_back(std::move(row));
      }
    }
    health[0].e[1][2][60] = kNaN;
    health[0].total[1][60] = kNaN;
    // One-step probabilities, K = 2 x 3: moves of 0.01 (to the other live
    // state) and 0.02 (to death) per step, SE 0.001; one missing.
    onestep.nlstate = 2;
    onestep.ns = 3;
    onestep.combinations.resize(4);
    for (OneStepCombination& comb : onestep.combinations)
      for (int a = 50; a <= 100; ++a) {
        OneStepAgeRow r;
        r.age = a;
        r.prob = nr::vector(1, 6);
        r.cov = nr::matrix(1, 6, 1, 6);
        for (int m = 1; m <= 6; ++m) {
          r.prob[m] = m % 3 == 0 ? 0.02 : 0.01;
          for (int n = 1; n <= 6; ++n) r.cov[m][n] = m == n ? 1e-6 : 0;
        }
        comb.rows.push_back(std::move(r));
      }
    onestep.combinations[3].rows[5].prob[3] = kNaN;
    // The observed transitions: from state i to j, 10 i + j intervals.
    transitions.total.nlstate = 2;
    transitions.total.nstates = 3;
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 3; ++j) transitions.total.count.push_back(10 * i + j);
      transitions.total.person_years.push_back(100.25 * i);
    }
    // Goodness of fit, bands 60-69 and 70-79: from each state i, 500
    // intervals staying, 10 i + j observed moves to j and 10 i + j + 2
    // expected.
    gof.design.nlstate = 2;
    gof.design.nstates = 3;
    for (int lo = 60; lo <= 70; lo += 10) {
      GofBand b;
      b.age_lo = lo;
      b.intervals = 1000 + lo;
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) {
          b.observed.push_back(i == j ? 500 : 10 * i + j);
          b.expected.push_back(i == j ? 500 : 10 * i + j + 2);
        }
      gof.bands.push_back(b);
    }
    gof.test.statistic = 16.25;
    gof.test.cells = 10;
    gof.test.groups.resize(4);
    gof.test.cell_df = 6;
    gof.free_parameters = 2;
    gof.df = 4;
    gof.p_asymptotic = 0.003;
    gof.test.observed_deaths = 72;
    gof.test.expected_deaths = 80;
    gof.replicates = 200;
    gof.refitted = true;
    gof.p = 0.0199;
    gof.seed = 1;
    // The prevalence of state 2 at 72 in V1 = 1, V2 = 0 off by 2.5 SE.
    prevalence_fit.found = true;
    prevalence_fit.state = 2;
    prevalence_fit.age = 72;
    prevalence_fit.combination = 2;
    prevalence_fit.observed = 0.4126;
    prevalence_fit.model = 0.35;
    prevalence_fit.interviews = 35;
    prevalence_fit.z = 2.5;
    prevalence_fit.compared = 120;
    prevalence_fit.skipped = 14;
    // A forecast of years 2000..2004 at the ages reached 58..73: values
    // P_1j, P_2j, p.j per state j, p.j = 0.01 j + 0.001 (year - 2000).
    forecast.nlstate = 2;
    forecast.ns = 3;
    forecast.blocks.resize(4);
    for (std::vector<ForecastYear>& b : forecast.blocks)
      for (int y = 2000; y <= 2004; ++y) {
        ForecastYear fy;
        fy.year = y;
        for (int a = 73; a >= 58; --a) {
          ForecastRow r;
          r.age = a;
          for (int j = 1; j <= 3; ++j)
            for (double v : {0.5, 0.25, 0.01 * j + 0.001 * (y - 2000)}) r.values.push_back(v);
          fy.rows.push_back(r);
        }
        b.push_back(fy);
      }
    // Total mortality over expectancy steps of 12 months.
    mortality.resize(4);
    for (ExpectancyVariances& v : mortality) {
      v.computed = true;
      v.estepm = 12;
      v.nlstate = 2;
      v.ns = 3;
      for (int a = 50; a <= 100; ++a) {
        VarianceRow r;
        r.age = a;
        r.death = nr::vector(3, 3);
        r.death_var = nr::vector(3, 3);
        r.death[3] = 0.01 * (a - 49);
        r.death_var[3] = a == 80 ? kNaN : 1e-6;
        v.rows.push_back(std::move(r));
      }
    }
  }

  // The page of the fixture as it stands: the fit with its derived figures
  // (300 individuals) and its rows, as the run hands them over.
  SummaryData data() const {
    set_information_criteria(fit, 300);
    derived.estimates = estimates_table(fit, model.dims, model.cov.terms);
    SummaryData d(inputs, model, observed, fit, derived);
    d.version = "Movra test <version>";
    d.date = "Tue Dec 22 08:00:00 2026";
    d.options = "--batch -j 4";
    return d;
  }
};

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

TEST(SummaryPage, IsOneHtml5DocumentWithItsSectionsInOrder) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  EXPECT_TRUE(
      h.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_TRUE(h.ends_with("</body>\n</html>\n"));
  for (const char* tag : {"html", "head", "body", "title", "style", "table", "section", "svg"})
    EXPECT_EQ(count(h, std::string("<") + tag), count(h, std::string("</") + tag + ">")) << tag;
  // Nothing fetched: every link is relative, no src attribute; the scripts
  // are the inline group toggle and the opening of the folded parts for
  // print.
  EXPECT_EQ(count(h, "<script"), 2);
  EXPECT_EQ(count(h, "addEventListener('beforeprint'"), 1);
  EXPECT_EQ(count(h, "<script>\n(function () {\n  var box = document.getElementById('groups');"),
            1);
  EXPECT_EQ(count(h, " src="), 0);
  EXPECT_EQ(count(h, "http"), count(h, "xmlns=\"http://www.w3.org/2000/svg\""));
  size_t at = 0;
  for (const char* id : {"key-results", "run", "data", "fit", "goodness", "prevalence", "prevalence-difference",
                         "expectancies", "mortality", "forecast", "onestep"}) {
    SCOPED_TRACE(id);
    size_t next = h.find(std::string("<section id=\"") + id + "\">");
    if (next == std::string::npos) next = h.find(std::string(" id=\"") + id + "\"");
    ASSERT_NE(next, std::string::npos);
    EXPECT_GT(next, at);
    at = next;
  }
  for (const char* csv :
       {"run1/csv/estimates.csv", "run1/csv/goodness_of_fit.csv", "run1/csv/prevalence_stable.csv",
        "run1/csv/expectancies.csv", "run1/csv/forecast.csv"})
    EXPECT_NE(h.find(std::string("href=\"") + csv + "\""), std::string::npos) << csv;
}

TEST(SummaryPage, EscapesEveryTextFromTheInput) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  const std::string title =
      "Survey &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; &#39;co&#39;";
  EXPECT_NE(h.find("<title>" + title + " &#8212; summary</title>"), std::string::npos);
  EXPECT_NE(h.find("<h1>" + title + "</h1>"), std::string::npos);
  EXPECT_NE(h.find("a&amp;b&lt;1&gt;.txt"), std::string::npos);
  EXPECT_NE(h.find("Movra test &lt;version&gt;"), std::string::npos);
  // The only scripts are the page's own (the group toggle after the heading).
  EXPECT_EQ(count(h, "<script"), 2);
  EXPECT_GT(h.find("<script>\n(function"), h.find("<h1>"));
  EXPECT_EQ(h.find("<1>"), std::string::npos);
}

TEST(SummaryPage, ShowsEveryGroupOfATwoCovariateModel) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  // Per group: the prevalence of each state, the stacked expectancies, the
  // total mortality, the forecast of each state and the moves from each
  // state: (2 + 1 + 1 + 2 + 2) x 4; the goodness of fit from each state; the
  // key results.
  EXPECT_EQ(count(h, "<svg "), 35);
  for (const char* g : {"V1 = 0, V2 = 0", "V1 = 1, V2 = 0", "V1 = 0, V2 = 1", "V1 = 1, V2 = 1"}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(count(h, std::string("<title>Prevalence of state 1, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Prevalence of state 2, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Expected years by state, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<summary>Health expectancies, ") + g + "</summary>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Total mortality, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Moves from state 1, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Moves from state 2, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Forecast of state 1, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Forecast of state 2, ") + g + "</title>"), 1);
  }
  // The mortality of an expectancy step of 12 months, stable-prevalence weights.
  EXPECT_NE(h.find("dies within the next 12 months"), std::string::npos);
  EXPECT_NE(h.find("weighted by the stable prevalence"), std::string::npos);
  // The legends of the moves name the destinations.
  EXPECT_EQ(count(h, ">to state 2</text>"), 4 + 1);
  EXPECT_EQ(count(h, ">to death</text>"), 8 + 2);
  // Each group's table has the ages 50, 60, ..., 100, each from two states
  // and the population.
  EXPECT_EQ(count(h, "<tr><td>50</td><td>state 1</td>"), 4);
  EXPECT_EQ(count(h, "<tr class=\"pop\"><td>100</td><td>population</td>"), 4);
}

TEST(SummaryPage, TheEstimatesTableReadsTheFitRecord) {
  PageFixture f;
  // The Hessian of the fixture is not positive definite: as in
  // csv/estimates.csv, no standard error is shown, nor any interval.
  std::string h = summary_page_html(f.data());
  EXPECT_NE(
      h.find("<tr><td>state 1 &#8594; state 2</td><td>intercept</td><td class=\"est\">-0.125</td>"
             "<td>&#8212;</td><td>&#8212;</td><td>&#8212;</td></tr>"),
      std::string::npos)
      << h;
  EXPECT_NE(h.find("<td>age (per year)</td><td class=\"est\">-0.25</td><td>&#8212;</td>"
                   "<td>&#8212;</td><td>0.7788</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<p id=\"se-not-valid\">The standard errors and intervals are left out"),
            std::string::npos);
  EXPECT_NE(h.find("not positive definite"), std::string::npos);
  EXPECT_NE(h.find("the variance of parameter(s) c12 is not a positive number, so their standard "
                   "errors are missing"),
            std::string::npos)
      << h;

  // A sound Hessian with parameter 3's variance still negative (as read,
  // mle = 0).
  f.fit.hessian = HessianVerdict();
  h = summary_page_html(f.data());
  EXPECT_EQ(h.find("se-not-valid"), std::string::npos);
  // Parameter 1 (1 -> 2, intercept): SE 0.02, interval +- 1.96 SE, no
  // odds ratio; parameter 2 (age): the odds ratio exp(-0.25).
  EXPECT_NE(
      h.find("<tr><td>state 1 &#8594; state 2</td><td>intercept</td><td class=\"est\">-0.125</td>"
             "<td>0.02</td><td>-0.1642 &#8211; -0.0858</td><td>&#8212;</td></tr>"),
      std::string::npos);
  EXPECT_NE(h.find("<td>age (per year)</td><td class=\"est\">-0.25</td><td>0.02</td>"
                   "<td>-0.2892 &#8211; -0.2108</td><td>0.7788 (0.7489 &#8211; 0.8099)</td>"),
            std::string::npos);
  // Parameter 3 has a negative variance: no SE, no interval.
  EXPECT_NE(h.find("<td>V1</td><td class=\"est\">-0.375</td><td>&#8212;</td><td>&#8212;</td>"
                   "<td>0.6873</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<td>V2</td>"), std::string::npos);
  // The absorbing state is named death; each transition has its 4 terms.
  EXPECT_EQ(count(h, "<tr><td>state 1 &#8594; death</td>"), 4);
  EXPECT_EQ(count(h, "<tr><td>state 2 &#8594; state 1</td>"), 4);
  EXPECT_NE(h.find("<td>1234.5000</td>"), std::string::npos);
  EXPECT_NE(h.find("<td>1266.5000 (16 parameters)</td>"), std::string::npos);
  EXPECT_NE(h.find("<tr><th scope=\"row\">Maximisation</th><td>Convergence: Powell stopped after 7 iterations "
                   "because the relative change of -2 log L in the last one (2.5e-09) fell below "
                   "ftol=1e-08.</td></tr>"),
            std::string::npos);
}

// With c12 (parameter 3) fixed and d12 = d13 (4 and 8) shared: the fixed
// one is marked without an SE even where covmat has one, the shared ones
// name each other, and the AIC counts the 14 free parameters.
TEST(SummaryPage, TheEstimatesTableMarksFixedAndSharedParameters) {
  PageFixture f;
  f.fit.params.covmat[3][3] = 0.0004;
  std::string err;
  ASSERT_TRUE(
      build_parameter_map({{{"c12", -0.375}}, {{"d12", "d13"}}}, f.model.dims, &f.fit.map, &err))
      << err;
  const std::string h = summary_page_html(f.data());
  EXPECT_NE(h.find("<td>V1 (fixed)</td><td class=\"est\">-0.375</td><td>&#8212;</td><td>&#8212;"
                   "</td><td>0.6873</td>"),
            std::string::npos)
      << h;
  EXPECT_NE(h.find("<tr><td>state 1 &#8594; state 2</td><td>V2 (shared with d13)</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr><td>state 1 &#8594; death</td><td>V2 (shared with d12)</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<td>1262.5000 (14 parameters)</td>"), std::string::npos);
}

TEST(SummaryPage, ShowsTheObservedTransitionsAndTheOptions) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  EXPECT_NE(h.find("<thead><tr><th scope=\"col\">From</th><th scope=\"col\">to state 1</th>"
                   "<th scope=\"col\">to state 2</th><th scope=\"col\">to death</th>"
                   "<th scope=\"col\">Person-years</th></tr></thead>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr><td>state 2</td><td>21</td><td>22</td><td>23</td><td>200.5</td></tr>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr><th scope=\"row\">Options</th><td>--batch -j 4</td></tr>"), std::string::npos);
}

TEST(SummaryPage, NamesTheStatesByTheirNamesEscaped) {
  const PageFixture f;
  SummaryData d = f.data();
  // Digits only is the default numbering: the live state 2 stays "state 2".
  d.state_names = {"healthy & <well>", "2", "dead"};
  const std::string h = summary_page_html(d);
  EXPECT_NE(h.find("<tr><td>healthy &amp; &lt;well&gt; &#8594; dead</td><td>intercept</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<title>Prevalence of healthy &amp; &lt;well&gt;, V1 = 0, V2 = 0</title>"),
            std::string::npos);
  EXPECT_NE(h.find("<th scope=\"col\">Years in state 2 (95 % interval)</th>"), std::string::npos);
  EXPECT_NE(h.find(">to dead</text>"), std::string::npos);
  EXPECT_EQ(h.find("<well>"), std::string::npos);
}

TEST(SummaryPage, NeverShowsNaNForAMissingNumber) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  EXPECT_EQ(lower(h).find("nan"), std::string::npos);
  EXPECT_EQ(lower(h).find("inf"), std::string::npos);
  // The missing expectancy of group 1 at 60 shows as dashes, and so does the
  // total that it enters.
  EXPECT_NE(h.find("<tr><td>60</td><td>state 1</td><td>12.00 (11.81 &#8211; 12.20)</td>"
                   "<td>&#8212; (&#8212;)</td><td>&#8212; (&#8212;)</td></tr>"),
            std::string::npos);
}

TEST(SummaryPage, TheExpectancyTableGivesTheTotalFromEachStateAndTheSimulationIntervals) {
  PageFixture f;
  // Simulation bounds f and f + 0.5 at position f of each table: a cell
  // shows the position it reads. Expectancies: per group 51 ages x 2
  // states x 3 figures; totals: per group 51 rows x 3 figures.
  SimulationIntervals sim;
  sim.draws = 500;
  for (int n = 0; n < 4 * 51 * 6; ++n) {
    sim.lower.expectancy.push_back(n);
    sim.upper.expectancy.push_back(n + 0.5);
  }
  for (int n = 0; n < 4 * 51 * 3; ++n) {
    sim.lower.total.push_back(n);
    sim.upper.total.push_back(n + 0.5);
  }
  f.derived.sim = sim;
  const std::string h = summary_page_html(f.data());
  EXPECT_NE(h.find("over 500 parameter vectors drawn"), std::string::npos);
  // Group 1, age 70, from state 2: e_21 = 3, e_22 = 9, total 12 (SE 0.2),
  // positions ((70 - 50) * 2 + 1) * 3 = 123..125.
  EXPECT_NE(h.find("<tr><td>70</td><td>state 2</td>"
                   "<td>3.00 (2.81 &#8211; 3.20; sim 123.00 &#8211; 123.50)</td>"
                   "<td>9.00 (8.81 &#8211; 9.20; sim 124.00 &#8211; 124.50)</td>"
                   "<td>12.00 (11.61 &#8211; 12.40; sim 125.00 &#8211; 125.50)</td></tr>"),
            std::string::npos);
  // A figure missing at the estimates shows no bounds.
  EXPECT_NE(h.find("<tr><td>60</td><td>state 1</td>"
                   "<td>12.00 (11.81 &#8211; 12.20; sim 60.00 &#8211; 60.50)</td>"
                   "<td>&#8212; (&#8212;)</td><td>&#8212; (&#8212;)</td></tr>"),
            std::string::npos);
  // Group 2 starts after the 306 figures of group 1; its population row at
  // 50 after the 153 of group 1's totals, e.. first.
  EXPECT_NE(h.find("<tr><td>50</td><td>state 1</td>"
                   "<td>15.00 (14.81 &#8211; 15.20; sim 306.00 &#8211; 306.50)</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr class=\"pop\"><td>50</td><td>population</td>"
                   "<td>15.00 (14.81 &#8211; 15.20; sim 154.00 &#8211; 154.50)</td>"
                   "<td>5.00 (4.81 &#8211; 5.20; sim 155.00 &#8211; 155.50)</td>"
                   "<td>20.00 (19.66 &#8211; 20.34; sim 153.00 &#8211; 153.50)</td></tr>"),
            std::string::npos);
}

// The key results compare the groups at the chosen ages: one forest row
// per age and group, and a table with the groups as columns whose cells
// read the expectancy tables (the population's total 0.4 (100 - a), SE
// sqrt(0.03); the total from state 1 0.4 (100 - a), SE 0.2), with the
// simulation bounds when there are draws; an age outside the tables and a
// missing figure show a dash.
TEST(SummaryPage, TheKeyResultsCompareTheGroupsAtTheChosenAges) {
  const PageFixture f;
  const auto key_of = [](const std::string& h) {
    const size_t at = h.find("<section id=\"key-results\">");
    return h.substr(at, h.find("</section>", at) - at);
  };
  {
    const std::string key = key_of(summary_page_html(f.data()));
    EXPECT_EQ(count(key, "<g class=\"forest-row\""), 12);
    EXPECT_EQ(count(key, ">age 65</text>"), 1);
    EXPECT_NE(key.find("at ages 50, 65 and 80"), std::string::npos);
    EXPECT_NE(key.find("by the delta method on the log scale"), std::string::npos);
    EXPECT_NE(key.find("<thead><tr><th scope=\"col\">Age</th><th scope=\"col\">Years</th>"
                       "<th scope=\"col\">V1 = 0, V2 = 0</th>"),
              std::string::npos);
    // 14.0 exp(-/+ 1.96 x 0.173 / 14): 13.66 .. 14.34.
    EXPECT_NE(key.find("<tr><th scope=\"rowgroup\" rowspan=\"5\">65</th><th scope=\"row\">total, "
                       "population</th><td>14.0 <small>13.7&#8211;14.3</small></td>"),
              std::string::npos);
    EXPECT_NE(key.find("<th scope=\"row\">in state 1, population</th><td>10.5 "
                       "<small>10.3&#8211;10.7</small></td>"),
              std::string::npos);
    EXPECT_NE(key.find("<th scope=\"row\">total, from state 2</th><td>14.0 "
                       "<small>13.6&#8211;14.4</small></td>"),
              std::string::npos);
  }
  {
    SummaryData d = f.data();
    d.report_ages = {60, 120};
    const std::string key = key_of(summary_page_html(d));
    EXPECT_EQ(count(key, "<g class=\"forest-row\""), 8);
    EXPECT_NE(key.find("<p class=\"note\">Age 120 is outside the ages of the health "
                       "expectancies: its figures are missing.</p>"),
              std::string::npos);
    // Group 1's total from state 1 at 60 is missing.
    EXPECT_NE(key.find("<th scope=\"row\">total, from state 1</th><td>\u2014</td><td>16.0 "),
              std::string::npos);
    EXPECT_EQ(key.find("NaN"), std::string::npos);
    EXPECT_EQ(key.find("nan"), std::string::npos);
  }
  {
    PageFixture g;
    SimulationIntervals& sim = g.derived.sim;
    sim.draws = 300;
    sim.lower.expectancy.assign(4 * 51 * 6, 1.0);
    sim.upper.expectancy.assign(4 * 51 * 6, 2.0);
    for (int n = 0; n < 4 * 51 * 3; ++n) {
      sim.lower.total.push_back(n);
      sim.upper.total.push_back(n + 0.5);
    }
    SummaryData d = g.data();
    d.report_ages = {65};
    const std::string key = key_of(summary_page_html(d));
    EXPECT_NE(key.find("the 2.5 % and 97.5 % percentiles over 300 parameter vectors"),
              std::string::npos);
    // Group 1's row at 65 is row 15 of its totals: e.. at 45, e.1 at 46.
    EXPECT_NE(key.find("total, population</th><td>14.0 <small>45.0&#8211;45.5</small></td>"),
              std::string::npos);
    EXPECT_NE(key.find("in state 1, population</th><td>10.5 <small>46.0&#8211;46.5</small></td>"),
              std::string::npos);
  }
}

TEST(SummaryPage, SectionsWithoutTablesSaySo) {
  PageFixture f;
  f.derived.vpl = {};
  f.derived.expectancies = {};
  f.derived.onestep = {};
  f.derived.gof = {};
  f.inputs.settings.prevforecast = 0;
  const std::string h = summary_page_html(f.data());
  EXPECT_NE(h.find("The stable prevalence was not computed."), std::string::npos);
  EXPECT_NE(h.find("The health expectancies were not computed."), std::string::npos);
  EXPECT_NE(h.find("The one-step probabilities were not computed."), std::string::npos);
  EXPECT_NE(h.find("The total mortality was not computed."), std::string::npos);
  EXPECT_EQ(count(h, "<svg "), 0);
  EXPECT_TRUE(h.ends_with("</html>\n"));
}

// The chart of `title` in page `h`, from its <svg to its </svg>; empty when
// there is none.
std::string chart_of(const std::string& h, const std::string& title) {
  const size_t t = h.find("<title>" + title + "</title>");
  if (t == std::string::npos) return "";
  const size_t a = h.rfind("<svg ", t), b = h.find("</svg>", t);
  return h.substr(a, b - a);
}

TEST(SummaryPage, TheFitComparesObservedAndExpectedTransitionsByAge) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  // The deaths of each band: 13 + 23 observed, 15 + 25 expected.
  EXPECT_NE(h.find("<tr><td>60&#8211;69</td><td>1060</td><td>36</td><td>40.00</td></tr>\n"
                   "<tr><td>70&#8211;79</td><td>1070</td><td>36</td><td>40.00</td></tr>\n"
                   "<tr class=\"pop\"><td>total</td><td>2130</td><td>72</td><td>80.00</td></tr>"),
            std::string::npos);
  // The verdict and the statistic in the console's words.
  EXPECT_NE(h.find("<p id=\"gof-verdict\"><b>Goodness of fit verdict: rejected, bootstrap p = "
                   "0.0199 &lt; 0.05 (200 replicates, seed 1): the model does not reproduce"),
            std::string::npos);
  EXPECT_NE(h.find("<br>Goodness of fit: statistic 16.25 over 10 cells in 4 groups, 4 degrees "
                   "of freedom (6 less 2 parameters)"),
            std::string::npos);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const std::string c = chart_of(
        h, "Moves from state " + std::to_string(i) + ", observed and expected, all individuals");
    ASSERT_FALSE(c.empty());
    // The moves only: the 500 intervals staying would flatten them (the
    // largest move is 10 i + 5 expected).
    EXPECT_EQ(c.find(">500</text>"), std::string::npos);
    EXPECT_NE(c.find(i == 1 ? ">to state 2</text>" : ">to state 1</text>"), std::string::npos);
    EXPECT_NE(c.find(">to death</text>"), std::string::npos);
    EXPECT_NE(c.find(">observed</text>"), std::string::npos);
    EXPECT_NE(c.find(">age at the start of the interval (years)</text>"), std::string::npos);
    // Two bands: each observed series two diamonds, each expected one a
    // line through two points.
    EXPECT_EQ(count(c, "Z M"), 2);
    EXPECT_EQ(count(c, "stroke-width=\"1.8\""), 2) << c;
  }
  PageFixture g;
  // Without a goodness-of-fit table (mle <= 0) the part is left out.
  g.derived.gof.bands.clear();
  EXPECT_EQ(summary_page_html(g.data()).find("Observed against expected"), std::string::npos);
}

// The prevalence z is a check of the stable state, not of the fit.
TEST(SummaryPage, PrevalencesSayTheLargestStandardisedDifferenceAsAStableStateCheck) {
  const PageFixture f;
  SummaryData d = f.data();
  d.state_names = {"1", "sick <b>", "dead"};
  const std::string h = summary_page_html(d);
  EXPECT_NE(h.find("<p id=\"prevalence-difference\">Check of the stable state (not of the fit): "
                   "the observed prevalence lies furthest from the stable prevalence at <b>z = "
                   "2.50</b>, for sick &lt;b&gt; at age 72, V1 = 1, V2 = 0 (observed 0.413 from "
                   "35 interviews, model 0.350). "),
            std::string::npos);
  EXPECT_NE(h.find("a large |z| says first that the population is not at its stable state"),
            std::string::npos);
  EXPECT_NE(h.find("are skipped (14 of 134)"), std::string::npos);
  PageFixture g;
  g.derived.prevalence_fit = PrevalenceDifference{};
  const std::string none = summary_page_html(g.data());
  EXPECT_NE(none.find("No age could compare the observed and the stable prevalence."),
            std::string::npos);
  EXPECT_EQ(lower(none).find("nan"), std::string::npos);
}

TEST(SummaryPage, TheForecastShowsEachStateByDateWhenTheRunAsksForIt) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  EXPECT_NE(h.find("<a href=\"#forecast\">Forecast</a>"), std::string::npos);
  // One line per age reached that is a multiple of 10 (58..73: 60 and 70).
  EXPECT_EQ(count(h, ">age 60</text>"), 8);
  EXPECT_EQ(count(h, ">age 70</text>"), 8);
  EXPECT_EQ(count(h, ">age 58</text>"), 0);
  // The line of state 2 at age 60 draws p.2 (0.02 + 0.001 per year), not
  // the probabilities P_12 or P_22 stored before it.
  SvgChart c;
  c.width = 300;
  c.height = 250;
  c.ymin = 0;
  c.ymax = 1;
  SvgLine at60{"age 60", "#000", {2000, 2001, 2002, 2003, 2004}, {}, false, false, "", SvgShape::kDiamond};
  for (const double y : at60.x) at60.y.push_back(0.02 + 0.001 * (y - 2000));
  c.lines = {at60, {"age 70", "#000", {}, {}, false, false, "7 3", SvgShape::kDiamond}};
  const std::string chart = chart_of(h, "Forecast of state 2, V1 = 0, V2 = 1");
  ASSERT_FALSE(chart.empty());
  EXPECT_NE(chart.find("<path d=\"" + svg_line_path(c, at60.x, at60.y) + "\""), std::string::npos);
  EXPECT_NE(chart.find(">year</text>"), std::string::npos);
  // Not asked for: no section; asked for but not tabulable: a sentence.
  PageFixture not_asked;
  not_asked.inputs.settings.prevforecast = 0;
  const std::string without = summary_page_html(not_asked.data());
  EXPECT_EQ(without.find("id=\"forecast\""), std::string::npos);
  EXPECT_EQ(without.find("#forecast"), std::string::npos);
  PageFixture g;
  g.derived.forecast.outcome = PrevalenceForecast::Outcome::kSteps;
  const std::string refused = summary_page_html(g.data());
  EXPECT_NE(refused.find("The forecast was not computed"), std::string::npos);
  EXPECT_EQ(count(refused, "<title>Forecast of "), 0);
}

TEST(SummaryPage, GroupsCanBeToggledAndAllShowWithoutAScript) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  // The controls stay hidden until the script shows them.
  EXPECT_NE(h.find("<div id=\"groups\" hidden>Covariate groups shown: <label><input "
                   "type=\"checkbox\" value=\"1\" checked> V1 = 0, V2 = 0</label>"),
            std::string::npos);
  EXPECT_EQ(count(h, "<input type=\"checkbox\""), 4);
  // Each group marks its folding parts (prevalences, expectancy table,
  // forecasts, moves), closed with more than two groups, and its two charts
  // outside them (stacked expectancies, mortality); nothing is hidden in
  // the page as written.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const std::string mark = "data-group=\"" + std::to_string(k) + "\"";
    EXPECT_EQ(count(h, "<figure " + mark + ">"), 2);
    EXPECT_EQ(count(h, "<details class=\"group\" " + mark + ">\n<summary>"), 4);
  }
  EXPECT_EQ(count(h.substr(h.find("</style>")), "display:none"), 0);
  EXPECT_EQ(count(h, " open>"), 0);
  // The goodness of fit by origin only, then per group, in the folding
  // sections: 2 prevalences, 2 forecasts and 2 charts of moves.
  EXPECT_EQ(count(h, "<figure>"), 2 + 6 * 4);
  // One group: nothing to toggle, no script.
  PageFixture one;
  one.model.cov = testing_report::no_covariates();
  one.model.dims.ncovmodel = 2;
  one.inputs.settings.model = ".";
  const std::string single = summary_page_html(one.data());
  EXPECT_EQ(count(single, "<script"), 0);
  EXPECT_EQ(count(single, "id=\"groups\""), 0);
}

TEST(SummaryPage, ItsNameAndItsFile) {
  const PageFixture f;
  EXPECT_EQ(summary_page_name(f.inputs.names), "run1-summary.html");
  {
    testsupport::MemSink sink;
    // A folder of its own: another run of the tests may share /tmp.
    const testsupport::ScopedTempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("summary_page_test.html");
    ASSERT_TRUE(write_summary_page(path, f.data(), sink.sink()).is_ok());
    EXPECT_EQ(std::filesystem::file_size(path), summary_page_html(f.data()).size());
  }
  {
    // A page that cannot be created is reported with the reason, a failure.
    testsupport::MemSink sink;
    EXPECT_FALSE(write_summary_page("/nonexistent-movra-test/x.html", f.data(), sink.sink()).is_ok());
    EXPECT_NE(sink.console().find("Problem with the summary page /nonexistent-movra-test/x.html: it "
                                  "cannot be created (No such file or directory)"),
              std::string::npos);
  }
  {
    // One that cannot be written completely is a failure.
    testsupport::MemSink sink;
    EXPECT_FALSE(write_summary_page("/dev/full", f.data(), sink.sink()).is_ok());
  }
}

}  // namespace
}  // namespace movra
