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
#include "report_fixtures.h"

namespace movra {
namespace {

using testing_report::count;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fitted two-state model V1+V2 with two binary covariates (4 groups),
// ages 50..100, every derived table filled; one variance is negative and
// one prevalence and one expectancy are missing, as a real run may give.
struct PageFixture {
  Settings settings = testing_report::two_state_settings();
  FileNames names = testing_report::run1_names();
  CovTables cov = testing_report::two_binary_covariates();
  ModelDims dims;
  Fit fit;
  ObservedPrevalence period;
  StablePrevalenceVarianceTable vpl;
  std::vector<HealthExpectancies> health;
  std::vector<TotalExpectancies> total;
  OneStepProbabilities onestep;
  std::vector<ExpectancyVariances> mortality;
  ObservedTransitions transitions;

  PageFixture() {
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
      TotalExpectancies& te = total[static_cast<size_t>(k - 1)];
      te.nlstate = 2;
      for (int a = 50; a <= 100; ++a) {
        for (int i = 1; i <= 2; ++i)
          for (int j = 1; j <= 2; ++j) {
            he.e[i][j][a] = (100 - a) * (i == j ? 0.3 : 0.1);
            he.var[i][j][a] = 0.01;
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

  SummaryData data() const {
    SummaryData d;
    d.settings = &settings;
    d.names = &names;
    d.dims = &dims;
    d.cov = &cov;
    d.fit = &fit;
    d.version = "Movra test <version>";
    d.date = "Tue Dec 22 08:00:00 2026";
    d.individuals = 300;
    d.age_min = 50.2;
    d.age_max = 99.9;
    d.delay_min = 10;
    d.delay_max = 14;
    d.delay_mean = 12;
    d.period = &period;
    d.vpl = &vpl;
    d.health = &health;
    d.total = &total;
    d.onestep = &onestep;
    d.mortality = &mortality;
    d.transitions = &transitions;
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
  // No script and nothing fetched: every link is relative, no src attribute.
  EXPECT_EQ(count(h, "<script"), 0);
  EXPECT_EQ(count(h, " src="), 0);
  EXPECT_EQ(count(h, "http"), count(h, "xmlns=\"http://www.w3.org/2000/svg\""));
  size_t at = 0;
  for (const char* id :
       {"run", "data", "fit", "prevalence", "expectancies", "mortality", "onestep"}) {
    SCOPED_TRACE(id);
    const size_t next = h.find(std::string("<section id=\"") + id + "\">");
    ASSERT_NE(next, std::string::npos);
    EXPECT_GT(next, at);
    at = next;
  }
  for (const char* csv :
       {"run1/csv/estimates.csv", "run1/csv/prevalence_stable.csv", "run1/csv/expectancies.csv"})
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
  EXPECT_EQ(h.find("<script"), std::string::npos);
  EXPECT_EQ(h.find("<1>"), std::string::npos);
}

TEST(SummaryPage, ShowsEveryGroupOfATwoCovariateModel) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
  // Per group: the prevalence of each state, the stacked expectancies, the
  // total mortality and the moves from each state: (2 + 1 + 1 + 2) x 4.
  EXPECT_EQ(count(h, "<svg "), 24);
  for (const char* g : {"V1 = 0, V2 = 0", "V1 = 1, V2 = 0", "V1 = 0, V2 = 1", "V1 = 1, V2 = 1"}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(count(h, std::string("<title>Prevalence of state 1, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Prevalence of state 2, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Expected years by state, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<h3>") + g + "</h3>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Total mortality, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Moves from state 1, ") + g + "</title>"), 1);
    EXPECT_EQ(count(h, std::string("<title>Moves from state 2, ") + g + "</title>"), 1);
  }
  // The mortality of an expectancy step of 12 months, stable-prevalence weights.
  EXPECT_NE(h.find("dies within the next 12 months"), std::string::npos);
  EXPECT_NE(h.find("weighted by the stable prevalence"), std::string::npos);
  // The legends of the moves name the destinations.
  EXPECT_EQ(count(h, ">to state 2</text>"), 4);
  EXPECT_EQ(count(h, ">to death</text>"), 8);
  // Each group's table has the ages 50, 60, ..., 100, each from two states
  // and the population.
  EXPECT_EQ(count(h, "<tr><td>50</td><td>state 1</td>"), 4);
  EXPECT_EQ(count(h, "<tr class=\"pop\"><td>100</td><td>population</td>"), 4);
}

TEST(SummaryPage, TheEstimatesTableReadsTheFitRecord) {
  const PageFixture f;
  const std::string h = summary_page_html(f.data());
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
  EXPECT_NE(h.find("<tr><th>Maximisation</th><td>Convergence: Powell stopped after 7 iterations "
                   "because the relative change of -2 log L in the last one (2.5e-09) fell below "
                   "ftol=1e-08.</td></tr>"),
            std::string::npos);
  EXPECT_NE(h.find("not positive definite"), std::string::npos);
  EXPECT_NE(h.find("parameter(s) 3 is not positive"), std::string::npos);
}

// With c12 (parameter 3) fixed and d12 = d13 (4 and 8) shared: the fixed
// one is marked without an SE even where covmat has one, the shared ones
// name each other, and the AIC counts the 14 free parameters.
TEST(SummaryPage, TheEstimatesTableMarksFixedAndSharedParameters) {
  PageFixture f;
  f.fit.params.covmat[3][3] = 0.0004;
  std::string err;
  ASSERT_TRUE(build_parameter_map({{{"c12", -0.375}}, {{"d12", "d13"}}}, f.dims, &f.fit.map, &err))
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
  EXPECT_NE(h.find("<thead><tr><th>From</th><th>to state 1</th><th>to state 2</th><th>to "
                   "death</th><th>Person-years</th></tr></thead>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr><td>state 2</td><td>21</td><td>22</td><td>23</td><td>200.5</td></tr>"),
            std::string::npos);
  EXPECT_NE(h.find("<tr><th>Options</th><td>--batch -j 4</td></tr>"), std::string::npos);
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
  EXPECT_NE(h.find("<th>Years in state 2 (95 % interval)</th>"), std::string::npos);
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
  EXPECT_NE(h.find("<tr><td>60</td><td>state 1</td><td>12.00 (11.80 &#8211; 12.20)</td>"
                   "<td>&#8212; (&#8212;)</td><td>&#8212;</td></tr>"),
            std::string::npos);
}

TEST(SummaryPage, SectionsWithoutTablesSaySo) {
  const PageFixture f;
  SummaryData d = f.data();
  d.vpl = nullptr;
  d.health = nullptr;
  d.total = nullptr;
  d.onestep = nullptr;
  d.mortality = nullptr;
  const std::string h = summary_page_html(d);
  EXPECT_NE(h.find("The stable prevalence was not computed."), std::string::npos);
  EXPECT_NE(h.find("The health expectancies were not computed."), std::string::npos);
  EXPECT_NE(h.find("The one-step probabilities were not computed."), std::string::npos);
  EXPECT_NE(h.find("The total mortality was not computed."), std::string::npos);
  EXPECT_EQ(count(h, "<svg "), 0);
  EXPECT_TRUE(h.ends_with("</html>\n"));
}

TEST(SummaryPage, ItsNameAndItsFile) {
  const PageFixture f;
  EXPECT_EQ(summary_page_name(f.names), "run1-summary.html");
  {
    testsupport::MemSink sink;
    const std::string path = ::testing::TempDir() + "/summary_page_test.html";
    ASSERT_TRUE(write_summary_page(path, f.data(), sink.sink()).is_ok());
    EXPECT_EQ(std::filesystem::file_size(path), summary_page_html(f.data()).size());
    std::filesystem::remove(path);
  }
  {
    // A page that cannot be created is reported and the run goes on.
    testsupport::MemSink sink;
    EXPECT_TRUE(write_summary_page("/nonexistent-dir/x.html", f.data(), sink.sink()).is_ok());
    EXPECT_NE(sink.console().find("Problem with the summary page /nonexistent-dir/x.html"),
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
