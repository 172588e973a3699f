/*
 * Builds the HTML page of a run piece by piece in a file that stays open between calls, and can
 * read such a page back for its pictures. open_html_report creates the main and the covariance
 * page and heads both; the later writers append to the main page in the order they are called.
 * File names and settings go through html_escape before they enter the markup, and page_pictures
 * undoes that escaping. printinghtml only refers to results and pictures by name, without checking
 * that they exist, so its stems and numbers must match those of the code that draws them.
 */
#include "report/html_report.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "data/combinations.h"
#include "model/estimation.h"

namespace movra {
namespace {

// The heading of combination `cpt` in the report; written only when the
// model has covariates.
void combination_header(File& h, const CovTables& cov, int cpt) {
  if (cov.terms.cptcovn <= 0) return;
  h.pf("<hr  size=\"2\" color=\"#EC5E5E\">************ Results for covariates");
  // The pair format starts with a space, which separates the first pair from the word "covariates"
  // and the pairs from each other: "covariates V1=0 V2=1 ****".
  h.pf("%s", heading_pairs(cov, cpt, " V%d=%d ").c_str());
  h.pf(" ************\n<hr size=\"2\" color=\"#EC5E5E\">");
}

}  // namespace

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so an "&" produced by a replacement is not escaped again: "a<b"
  // becomes "a&lt;b". Both kinds of quote are replaced because the result also goes inside
  // attribute values, where a quote would end the value. Other bytes are copied as they are, which
  // keeps UTF-8 sequences whole.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void write_html_headers(File& fichtm, File& fichtmcov, const FileNames& names, const Settings& s,
                        const std::string& startstamp) {
  // Escaped copies are made once and used both as link targets and as visible text. They must
  // outlive the pf calls below, which receive pointers into them.
  const std::string fileres = html_escape(names.fileres), title = html_escape(s.title),
                    datafile = html_escape(s.datafile), model = html_escape(s.model),
                    filelog = html_escape(names.filelog),
                    gnuplot = html_escape(names.optionfilegnuplot);
  const char* R = fileres.c_str();
  fichtmcov.pf(
      "<body>\n<title>Movra Cov %s</title>\n <font size=\"2\">%s <br> %s</font> <hr "
      "size=\"2\" color=\"#EC5E5E\"> \nTitle=%s <br>Datafile=%s Firstpass=%d "
      "Lastpass=%d Stepm=%d Weight=%d Model=%s<br>\n",
      R, kVersion, kFullVersion, title.c_str(), datafile.c_str(), s.firstpass, s.lastpass, s.stepm,
      s.use_weights, model.c_str());
  // The arguments follow the format strictly: R fills the title and later both the target and the
  // text of the parameter file copy, where the format puts an "o" before it. The log and gnuplot
  // names are likewise passed twice each.
  fichtm.pf(
      "<body>\n<title>Movra %s</title>\n <font size=\"2\">%s <br> %s</font> <hr size=\"2\" "
      "color=\"#EC5E5E\"> \nTitle=%s <br>Datafile=%s Firstpass=%d Lastpass=%d Stepm=%d "
      "Weight=%d Model=%s<br>\n\n<hr  size=\"2\" color=\"#EC5E5E\"> <ul><li><h4>Parameter "
      "files</h4>\n - Copy of the parameter file: <a href=\"o%s\">o%s</a><br>\n - Log file "
      "of the run: <a href=\"%s\">%s</a><br>\n - Gnuplot file name: <a "
      "href=\"%s\">%s</a><br>\n - Date and time at start: %s</ul>\n",
      R, kVersion, kFullVersion, title.c_str(), datafile.c_str(), s.firstpass, s.lastpass, s.stepm,
      s.use_weights, model.c_str(), R, R, filelog.c_str(), filelog.c_str(), gnuplot.c_str(),
      gnuplot.c_str(), startstamp.c_str());
}

std::vector<std::string> page_pictures(const std::string& page) {
  // Must match the image tags of printinghtml to the letter; a tag with another attribute first or
  // other spacing would not be found.
  static constexpr std::string_view kOpen = "<img src=\"";
  // The inverse of the replacements in html_escape; an entity added there needs its entry here.
  static const std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::vector<std::string> names;
  for (std::size_t at = page.find(kOpen); at != std::string::npos; at = page.find(kOpen, at)) {
    at += kOpen.size();
    // The first quote ends the name, because html_escape has turned any quote inside the name into
    // "&quot;". A tag without a closing quote stops the scan and keeps the names found so far.
    const std::size_t end = page.find('"', at);
    if (end == std::string::npos) break;
    std::string name;
    for (std::size_t i = at; i < end;) {
      bool decoded = false;
      // Decodes from left to right and steps past each entity, so nothing is decoded twice:
      // "&amp;lt;" gives "&", then "lt;" is copied plainly, and the name holds "&lt;". An "&" that
      // starts none of the entities is copied as an ordinary character.
      for (const auto& [entity, ch] : kEntities) {
        if (page.compare(i, entity.size(), entity) == 0) {
          name += ch;
          i += entity.size();
          decoded = true;
          break;
        }
      }
      if (!decoded) name += page[i++];
    }
    // Each name is kept once, at the place of its first appearance.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = end;
  }
  return names;
}

Status open_html_report(File& fichtm, File& fichtmcov, const FileNames& names, const Settings& s,
                        const std::string& startstamp, Sink& out) {
  fichtm = File(names.optionfilehtm, "w");
  // Unlike a missing csv table, a missing page is an error: the caller gets a failure status. The
  // second file is tried only after the first has opened, so a failure there leaves the main page
  // created but empty.
  if (!fichtm.is_open()) {
    out.alert("Problem with %s \n", names.optionfilehtm.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  fichtmcov = File(names.optionfilehtmcov, "w");
  if (!fichtmcov.is_open()) {
    out.alert("Problem with %s \n", names.optionfilehtmcov.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  // Needs both files open, since it writes a header to each.
  write_html_headers(fichtm, fichtmcov, names, s, startstamp);
  fichtm.flush();
  return Status::ok();
}

// The figures arrive ready from the caller. Ages and the mean interval print with two decimals,
// the shortest and longest interval as whole months.
void write_observation_summary(File& fichtm, int imx, double agemin_obs, double agemax_obs,
                               int jmin, int jmax, double jmean) {
  fichtm.pf("\n");
  fichtm.pf(
      "<br>Total number of observations=%d <br>\nYoungest age at first (selected) pass "
      "%.2f, oldest age %.2f<br>\nInterval (in months) between two waves: Min=%d Max=%d "
      "Mean=%.2lf<br>\n",
      imx, agemin_obs, agemax_obs, jmin, jmax, jmean);
}

void write_covariance_note(File& fichtm, const HessianVerdict& h, const ModelDims& dims) {
  // With a valid covariance matrix the page gets no note at all.
  if (covariance_valid(h)) return;
  // Puts a space before each label, so the phrases below end without one and an empty list would
  // add nothing.
  auto labels = [&dims](const std::vector<int>& ks) {
    std::string t;
    for (const int k : ks) t += " " + parameter_label(k, dims);
    return t;
  };
  // Reached only when the covariance is not valid, so a hessian that is still positive definite is
  // reported as nearly singular. The lists that follow are added only when they have entries, each
  // after "; ".
  std::string why = h.positive_definite ? "nearly singular" : "not positive definite";
  if (!h.nonpositive_variances.empty())
    why += "; no valid variance for" + labels(h.nonpositive_variances);
  if (!h.spectrum.nonfinite_parameters.empty())
    why += "; second derivatives not finite for" + labels(h.spectrum.nonfinite_parameters);
  if (!h.spectrum.offending_parameters.empty())
    why += "; not determined by the data:" + labels(h.spectrum.offending_parameters);
  // The reason is escaped as a whole once it is complete, so the parameter labels need no escaping
  // of their own.
  fichtm.pf(
      "\n<p><b>The standard errors are missing or not valid</b>: the hessian matrix is %s. "
      "Every table is computed from the estimates; every standard error and interval that "
      "needs the inverse of the hessian (the covariance matrix) is missing (NaNq) or must not "
      "be used.</p>\n",
      html_escape(why).c_str());
}

void printinghtml(File& h, const FileNames& names, const Settings& s, const CovTables& cov) {
  const std::string& R = names.fileres;
  const std::string& B = names.optionfilefiname;
  // Gives the path of a result file, with the tail R; pict further down does the same with the
  // base name B and gives a picture stem, to which the loops add numbers and ".png". Both return
  // escaped text, ready for targets and captions.
  auto res = [&](const char* prefix) { return html_escape(subdirf2(names, R, prefix)); };
  const int ncomb = ncombinations(cov);

  // First-order results: each link shows and targets its own file.
  {
    const std::string p = res("p"), pij = res("pij"), pl = res("pl"), e = res("e");
    // The day, month and year fields are floating-point, and "%.lf" prints them without decimals.
    // Each file name is passed twice, as target and as text.
    h.pf(
        "<ul><li><h4>Result files (first order: no variance)</h4>\n  - Observed prevalence in "
        "each state (during the period defined between %.lf/%.lf/%.lf and %.lf/%.lf/%.lf): <a "
        "href=\"%s\">%s</a> <br>\n  - Estimated transition probabilities over %d (stepm) "
        "months: <a href=\"%s\">%s</a><br>\n  - Stable prevalence in each health state: <a "
        "href=\"%s\">%s</a> <br>\n  - Life expectancies by age and initial health status "
        "(estepm=%2d months):    <a href=\"%s\">%s</a> <br>\n</li>",
        s.begin_prev.day, s.begin_prev.month, s.begin_prev.year, s.end_prev.day, s.end_prev.month,
        s.end_prev.year, p.c_str(), p.c_str(), s.stepm, pij.c_str(), pij.c_str(), pl.c_str(),
        pl.c_str(), s.estepm, e.c_str(), e.c_str());
  }

  // First graphs list.
  h.pf(" \n<ul><li><b>Graphs</b></li><p>");
  const auto pict = [&](const char* prefix) { return html_escape(subdirf2(names, B, prefix)); };
  const std::string pe = pict("pe"), pp = pict("p");
  const std::string exp = pict("exp"), pict_e = pict("e");
  for (int cpt = 1; cpt <= ncomb; ++cpt) {
    combination_header(h, cov, cpt);
    // The combination comes first and the kind of curve last: combination 3 has its probabilities
    // in the "pe" picture numbered 31 and the yearly quasi-incidences in the one numbered 32.
    h.pf(
        "<br>- Pij or Conditional probabilities to be observed in state j being in state i, %d "
        "(stepm) months before: %s%d1.png<br> <img src=\"%s%d1.png\">",
        s.stepm, pe.c_str(), cpt, pe.c_str(), cpt);
    h.pf(
        "<br>- Pij or Conditional probabilities to be observed in state j being in state i %d "
        "(stepm) months before but expressed in per year i.e. quasi incidences if stepm is "
        "small and probabilities too: %s%d2.png<br> <img src=\"%s%d2.png\">",
        s.stepm, pe.c_str(), cpt, pe.c_str(), cpt);
    for (int k = 1; k <= s.nlstate - 1; ++k)
      h.pf(
          "<br>- Stable prevalence in each health state : p%s%d%d.png<br> <img "
          "src=\"%s%d%d.png\">",
          pp.c_str(), k, cpt, pp.c_str(), k, cpt);
    // Here the state comes before the combination, the reverse of the "pe" pictures: initial state
    // 2 in combination 3 is numbered 23.
    for (int k = 1; k <= s.nlstate; ++k)
      h.pf(
          "\n<br>- Health life expectancies by age and initial health state (%d): %s%d%d.png "
          "<br> <img src=\"%s%d%d.png\">",
          k, exp.c_str(), k, cpt, exp.c_str(), k, cpt);
    // One picture per combination, so the combination is the only number in the name.
    h.pf(
        "\n<br>- Total life expectancy by age and health expectancies in states (1) and (2): "
        "%s%d.png<br><img src=\"%s%d.png\">",
        pict_e.c_str(), cpt, pict_e.c_str(), cpt);
  }
  h.pf("</ul>");

  // Second-order results.
  {
    const std::string prob = res("prob"), probcov = res("probcov"), probcor = res("probcor");
    const std::string v = res("v"), t = res("t"), vpl = res("vpl");
    const std::string rfileres = html_escape(names.rfileres);
    const char* rf = rfileres.c_str();
    // The parameter file is linked by its own name, rfileres, and not through res(), as it does
    // not follow the prefix pattern of the other results.
    h.pf(
        "\n<br><li><h4> Result files (second order: variances)</h4>\n - Parameter file with "
        "estimated parameters and covariance matrix: <a href=\"%s\">%s</a> <br>\n - Variance "
        "of one-step probabilities: <a href=\"%s\">%s</a> <br>\n - Variance-covariance of "
        "one-step probabilities: <a href=\"%s\">%s</a> <br>\n - Correlation matrix of "
        "one-step probabilities: <a href=\"%s\">%s</a> <br>\n - Variances and covariances of "
        "life expectancies by age and initial health status (estepm=%d months): <a "
        "href=\"%s\">%s</a><br>\n - Health expectancies with their variances (no "
        "covariance): <a href=\"%s\">%s</a> <br>\n - Standard deviation of stable "
        "prevalences: <a href=\"%s\">%s</a> <br>\n",
        rf, rf, prob.c_str(), prob.c_str(), probcov.c_str(), probcov.c_str(), probcor.c_str(),
        probcor.c_str(), s.estepm, v.c_str(), v.c_str(), t.c_str(), t.c_str(), vpl.c_str(),
        vpl.c_str());
  }

  // Second graphs list: observed and period prevalence with its band.
  h.pf(" <ul><li><b>Graphs</b></li><p>");
  const std::string pv = pict("v");
  // Goes through the combinations a second time, so each heading appears once in either list of
  // graphs. The numbers are again state, then combination.
  for (int cpt = 1; cpt <= ncomb; ++cpt) {
    combination_header(h, cov, cpt);
    for (int k = 1; k <= s.nlstate; ++k)
      h.pf(
          "<br>- Observed and period prevalence (with confidentinterval) in state (%d): "
          "%s%d%d.png <br><img src=\"%s%d%d.png\">",
          k, pv.c_str(), k, cpt, pv.c_str(), k, cpt);
  }
  h.pf("</ul>");
  // Pushes the page out of the buffer here, while the file stays open for later writers such as
  // write_html_time_line.
  h.flush();
}

void write_html_time_line(File& fichtm, const std::string& startstamp,
                          const std::string& endstamp) {
  // Needs the time at the end, so it cannot be part of write_html_headers, which knows only the
  // start.
  fichtm.pf("<br>Local time at start %s<br>Local time at end   %s<br>", startstamp.c_str(),
            endstamp.c_str());
}

}  // namespace movra
