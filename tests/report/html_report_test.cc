/*
 * Checks the HTML pages of a run by comparing them with the exact expected text. The page writers
 * fill memory files from the run1 fixtures: first the headers of the main and the covariance page,
 * then the result lists and pictures that printinghtml adds to the main page. Other tests pass
 * markup characters through titles and file names, and try page files that cannot be created. The
 * tests on the lists find their headings in the text and compare the parts between them, so they
 * depend on the order in which printinghtml writes.
 */
#include "report/html_report.h"

#include <gtest/gtest.h>

#include "../support/mem_sink.h"
#include "report_fixtures.h"

namespace movra {
namespace {

using testing_report::count;
using testing_report::MemFile;
using testsupport::MemSink;

// Ends in a newline, as the text of ctime does; the expected pages have a single line break after
// it.
const char kStart[] = "Wed Jun 30 21:49:08 1993\n";

TEST(HtmlReport, HeadersOfTheRunOfRun1) {
  MemFile htm, cov;
  const Settings s = testing_report::two_state_settings();
  write_html_headers(htm.file(), cov.file(), testing_report::run1_names(), s, kStart);
  // Both pages start with the same block of title, version and run settings. The covariance page
  // ends there, while the main page goes on with the links to the parameter, log and gnuplot
  // files.
  EXPECT_EQ(cov.text(),
            "<body>\n<title>Movra Cov rrun1.txt</title>\n <font size=\"2\">Movra version 0.96b, "
            "June 2003, KAPE-VELDROMUS  <br> $Revision: 1.93 $ $Date: 2003/06/25 16:33:55 "
            "$</font> <hr size=\"2\" color=\"#EC5E5E\"> \nTitle=Example survey <br>Datafile="
            "data1.txt Firstpass=1 Lastpass=4 Stepm=1 Weight=0 Model=.<br>\n");
  EXPECT_EQ(htm.text(),
            "<body>\n<title>Movra rrun1.txt</title>\n <font size=\"2\">Movra version 0.96b, "
            "June 2003, KAPE-VELDROMUS  <br> $Revision: 1.93 $ $Date: 2003/06/25 16:33:55 "
            "$</font> <hr size=\"2\" color=\"#EC5E5E\"> \nTitle=Example survey <br>Datafile="
            "data1.txt Firstpass=1 Lastpass=4 Stepm=1 Weight=0 Model=.<br>\n\n"
            "<hr  size=\"2\" color=\"#EC5E5E\"> <ul><li><h4>Parameter files</h4>\n"
            " - Copy of the parameter file: <a href=\"orrun1.txt\">orrun1.txt</a><br>\n"
            " - Log file of the run: <a href=\"run1.log\">run1.log</a><br>\n"
            " - Gnuplot file name: <a href=\"run1.gp\">run1.gp</a><br>\n"
            " - Date and time at start: Wed Jun 30 21:49:08 1993\n</ul>\n");
}

// Texts from the input reach the pages escaped, in text and in attributes:
// no markup of theirs runs and no quote ends an attribute.
TEST(HtmlReport, TextsFromTheInputAreEscaped) {
  // The ampersand needs care: replaced after the other characters, it would also change the
  // ampersands of their new entities, and the browser would show the entity names instead of the
  // characters.
  EXPECT_EQ(html_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&#39;");
  EXPECT_EQ(html_escape("run1"), "run1");
  Settings s = testing_report::two_state_settings();
  s.title = "<script>alert(1)</script>";
  s.datafile = "d&\"x\".txt";
  s.model = "V1<V2";
  FileNames names;
  // The other file names are derived from the parameter file, so one awkward base name reaches the
  // page titles, the links and the picture sources alike.
  ASSERT_EQ(split_names("r<1>&'.par", "/cwd", &names), SplitStatus::kOk);
  MemFile htm, cov;
  write_html_headers(htm.file(), cov.file(), names, s, kStart);
  // Written to the same file as the header, so the searches below cover the result lists too.
  printinghtml(htm.file(), names, s, testing_report::no_covariates());
  for (const std::string& page : {htm.text(), cov.text()}) {
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("r<1>"), std::string::npos);
    EXPECT_NE(page.find("Title=&lt;script&gt;alert(1)&lt;/script&gt; <br>Datafile="
                        "d&amp;&quot;x&quot;.txt Firstpass=1 Lastpass=4 Stepm=1 Weight=0 "
                        "Model=V1&lt;V2<br>"),
              std::string::npos)
        << page;
  }
  EXPECT_NE(
      htm.text().find("<a href=\"orr&lt;1&gt;&amp;&#39;.txt\">orr&lt;1&gt;&amp;&#39;.txt</a>"),
      std::string::npos);
  EXPECT_NE(htm.text().find("<a href=\"r&lt;1&gt;&amp;&#39;/pijrr&lt;1&gt;&amp;&#39;.txt\">"),
            std::string::npos);
  // The picture name is pe, the base name, the combination 1 and the picture 1, here inside the
  // directory that also bears the base name.
  EXPECT_NE(htm.text().find("<img src=\"r&lt;1&gt;&amp;&#39;/per&lt;1&gt;&amp;&#39;11.png\">"),
            std::string::npos);
}

TEST(HtmlReport, APageThatCannotBeCreatedEndsTheRunWithAFailureStatus) {
  struct Case {
    const char* htm;
    const char* cov;
    const char* says;
  };
  // Under a file, so that no directory of the machine can make them
  // creatable (a run as root creates any file under an existing one).
  const Case kCases[] = {
      {"/nonexistent-movra-test/run1.htm", "run1-cov.htm",
       "Problem with /nonexistent-movra-test/run1.htm \n"},
      {"/dev/null", "/nonexistent-movra-test/run1-cov.htm",
       "Problem with /nonexistent-movra-test/run1-cov.htm \n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.htm);
    FileNames names = testing_report::run1_names();
    names.optionfilehtm = c.htm;
    names.optionfilehtmcov = c.cov;
    File htm, cov;
    MemSink sink;
    const Status status = open_html_report(htm, cov, names, testing_report::two_state_settings(),
                                           kStart, sink.sink());
    EXPECT_EQ(sink.console(), c.says);
    EXPECT_EQ(sink.log(), "");
    // A page that cannot be created asks the caller to end the run, whereas open_gnuplot_file
    // reports its failure and returns an ok status.
    EXPECT_EQ(status.kind, Status::Kind::kExit);
    EXPECT_EQ(status.code, ExitStatus::kFailure);
  }
}

TEST(HtmlReport, ObservationSummaryAndTimeLine) {
  MemFile htm;
  // After the count come the youngest and oldest age, then the shortest, longest and mean
  // interval. Ages are rounded to two decimals: 50.4567 gives 50.46 and 99.999 gives 100.00.
  write_observation_summary(htm.file(), 250, 50.4567, 99.999, 6, 30, 12.25);
  write_html_time_line(htm.file(), kStart, "Wed Jun 30 22:51:13 1993\n");
  EXPECT_EQ(htm.text(),
            "\n<br>Total number of observations=250 <br>\nYoungest age at first (selected) pass "
            "50.46, oldest age 100.00<br>\nInterval (in months) between two waves: Min=6 Max=30 "
            "Mean=12.25<br>\n"
            "<br>Local time at start Wed Jun 30 21:49:08 1993\n<br>Local time at end   Wed Jun "
            "30 22:51:13 1993\n<br>");
}

TEST(HtmlReport, ResultListsNameTheirOwnFiles) {
  MemFile htm;
  const Settings s = testing_report::two_state_settings();
  printinghtml(htm.file(), testing_report::run1_names(), s, testing_report::no_covariates());
  const std::string t = htm.text();
  // The whole list up to the first Graphs heading is compared, so an added, missing or reordered
  // result file fails the test.
  EXPECT_EQ(t.substr(0, t.find(" \n<ul><li><b>Graphs")),
            "<ul><li><h4>Result files (first order: no variance)</h4>\n"
            "  - Observed prevalence in each state (during the period defined between 1/1/1984 "
            "and 1/6/1988): <a href=\"run1/prrun1.txt\">run1/prrun1.txt</a> <br>\n"
            "  - Estimated transition probabilities over 1 (stepm) months: <a "
            "href=\"run1/pijrrun1.txt\">run1/pijrrun1.txt</a><br>\n"
            "  - Stable prevalence in each health state: <a "
            "href=\"run1/plrrun1.txt\">run1/plrrun1.txt</a> <br>\n"
            "  - Life expectancies by age and initial health status (estepm=12 months):    <a "
            "href=\"run1/errun1.txt\">run1/errun1.txt</a> <br>\n</li>");
  const std::size_t second = t.find("\n<br><li><h4> Result files (second order");
  // Has to stop the test here, since substr throws when its start is npos.
  ASSERT_NE(second, std::string::npos);
  // The search starts at second because the first list has a Graphs heading of its own further up.
  EXPECT_EQ(t.substr(second, t.find(" <ul><li><b>Graphs", second) - second),
            "\n<br><li><h4> Result files (second order: variances)</h4>\n"
            " - Parameter file with estimated parameters and covariance matrix: <a "
            "href=\"rrun1.par\">rrun1.par</a> <br>\n"
            " - Variance of one-step probabilities: <a "
            "href=\"run1/probrrun1.txt\">run1/probrrun1.txt</a> <br>\n"
            " - Variance-covariance of one-step probabilities: <a "
            "href=\"run1/probcovrrun1.txt\">run1/probcovrrun1.txt</a> <br>\n"
            " - Correlation matrix of one-step probabilities: <a "
            "href=\"run1/probcorrrun1.txt\">run1/probcorrrun1.txt</a> <br>\n"
            " - Variances and covariances of life expectancies by age and initial health status "
            "(estepm=12 months): <a href=\"run1/vrrun1.txt\">run1/vrrun1.txt</a><br>\n"
            " - Health expectancies with their variances (no covariance): <a "
            "href=\"run1/trrun1.txt\">run1/trrun1.txt</a> <br>\n"
            " - Standard deviation of stable prevalences: <a "
            "href=\"run1/vplrrun1.txt\">run1/vplrrun1.txt</a> <br>\n");
}

TEST(HtmlReport, WithoutCovariatesOneGraphGroupNumberedOne) {
  MemFile htm;
  printinghtml(htm.file(), testing_report::run1_names(), testing_report::two_state_settings(),
               testing_report::no_covariates());
  const std::string t = htm.text();
  // Without covariates there is still one group of pictures, numbered 1, but no heading with
  // covariate values above it.
  EXPECT_EQ(count(t, "Results for covariates"), 0);
  const std::size_t graphs = t.find(" \n<ul><li><b>Graphs</b></li><p>");
  const std::size_t second = t.find("\n<br><li><h4> Result files (second order");
  ASSERT_NE(graphs, std::string::npos);
  // The digits after the base name differ in order by kind of picture: perun112 is combination 1,
  // picture 2, while exprun121 is state 2, combination 1. The gnuplot commands must build the same
  // names, or the page would point to pictures that are not drawn.
  EXPECT_EQ(t.substr(graphs, second - graphs),
            " \n<ul><li><b>Graphs</b></li><p>"
            "<br>- Pij or Conditional probabilities to be observed in state j being in state i, 1 "
            "(stepm) months before: run1/perun111.png<br> <img src=\"run1/perun111.png\">"
            "<br>- Pij or Conditional probabilities to be observed in state j being in state i 1 "
            "(stepm) months before but expressed in per year i.e. quasi incidences if stepm is "
            "small and probabilities too: run1/perun112.png<br> <img src=\"run1/perun112.png\">"
            "<br>- Stable prevalence in each health state : prun1/prun111.png<br> <img "
            "src=\"run1/prun111.png\">"
            "\n<br>- Health life expectancies by age and initial health state (1): "
            "run1/exprun111.png <br> <img src=\"run1/exprun111.png\">"
            "\n<br>- Health life expectancies by age and initial health state (2): "
            "run1/exprun121.png <br> <img src=\"run1/exprun121.png\">"
            "\n<br>- Total life expectancy by age and health expectancies in states (1) and (2): "
            "run1/erun11.png<br><img src=\"run1/erun11.png\"></ul>");
  // Taken to the end of the text, so nothing may follow the closing tag of this list.
  EXPECT_EQ(t.substr(t.find(" <ul><li><b>Graphs", second)),
            " <ul><li><b>Graphs</b></li><p>"
            "<br>- Observed and period prevalence (with confidentinterval) in state (1): "
            "run1/vrun111.png <br><img src=\"run1/vrun111.png\">"
            "<br>- Observed and period prevalence (with confidentinterval) in state (2): "
            "run1/vrun121.png <br><img src=\"run1/vrun121.png\"></ul>");
}

TEST(HtmlReport, TwoBinaryCovariatesGiveFourNumberedGroups) {
  MemFile htm;
  printinghtml(htm.file(), testing_report::run1_names(), testing_report::two_state_settings(),
               testing_report::two_binary_covariates());
  const std::string t = htm.text();
  // Combinations are numbered with V1 changing fastest, 1 + V1 + 2 * V2: V1=1 V2=0 is number 2 and
  // V1=0 V2=1 is number 3. The array starts at 0, hence the index cpt - 1 below.
  const char* kHeads[] = {" V1=0  V2=0 ", " V1=1  V2=0 ", " V1=0  V2=1 ", " V1=1  V2=1 "};
  for (int cpt = 1; cpt <= 4; ++cpt) {
    SCOPED_TRACE(cpt);
    const std::string head = std::string(
                                 "<hr  size=\"2\" color=\"#EC5E5E\">************ Results "
                                 "for covariates") +
                             kHeads[cpt - 1] + " ************\n<hr size=\"2\" color=\"#EC5E5E\">";
    EXPECT_EQ(count(t, head), 2);  // once in each graphs list
    const std::string n = std::to_string(cpt);
    // The group right after the header carries its own number.
    const std::size_t at = t.find(head);
    ASSERT_NE(at, std::string::npos);
    // Cut off after the file name, as it serves to show that the combination number stands before
    // the picture number, for example perun131.png for picture 1 of combination 3.
    const std::string first_item =
        "<br>- Pij or Conditional probabilities to be observed in state j being in state i, 1 "
        "(stepm) months before: run1/perun1" +
        n + "1.png";
    EXPECT_EQ(t.substr(at + head.size(), first_item.size()), first_item);
    // Counts the complete image tag, because the text beside each picture repeats its file name
    // and would be counted as well.
    EXPECT_EQ(count(t, "<img src=\"run1/erun1" + n + ".png\">"), 1);
    EXPECT_EQ(count(t, "<img src=\"run1/vrun12" + n + ".png\">"), 1);
  }
  // Four combinations, each with a heading in both lists of graphs.
  EXPECT_EQ(count(t, "Results for covariates"), 8);
  // For each combination the first list shows 2 probability pictures, 1 of stable prevalence, 2 of
  // expectancies by state and 1 of totals; the second shows one for each of the 2 live states.
  // That makes 4 * 6 + 4 * 2 = 32.
  EXPECT_EQ(count(t, "<img "), 4 * (2 + 1 + 2 + 1) + 4 * 2);
}

}  // namespace
}  // namespace movra
