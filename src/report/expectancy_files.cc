/*
 * Prints computed expectancies, their variances and the total mortality as text tables, the last
 * with a plot and report links. The table writers take an open file and a result record, whose
 * states and ages set the columns and rows; states are indexed from 1, those up to nlstate being
 * the living ones and the rest, up to ns, the deaths. The mortality writer creates its own file,
 * then appends to the gnuplot and HTML files, which stay open for the caller.
 */
#include "report/expectancy_files.h"

#include <cmath>

#include "report/html_report.h"

namespace movra {

// mov_average counts only when popbased is 1; with any other value the label is "-stablbased-"
// whatever the smoothing.
std::string variant_label(int popbased, int mov_average) {
  if (popbased == 1) return mov_average != 0 ? "-populbased-mobilav-" : "-populbased-nomobil-";
  return "-stablbased-";
}

std::string mortality_file_name(const std::string& fileres, int k, int popbased, int mov_average) {
  return "prmorprev" + spf("%-d", k) + variant_label(popbased, mov_average) + fileres;
}

void write_health_expectancies(File& e, const HealthExpectancies& he) {
  const int nl = he.nlstate;
  e.pf("# Health expectancies\n");
  e.pf("# Age");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) e.pf(" %1d-%1d (SE)", i, j);
  e.pf("\n");
  // The heading is already out, so a result that was not computed leaves a block with headings and
  // no rows.
  if (!he.computed) return;
  for (int a = he.b0; a <= he.b1; ++a) {
    const double x = a;
    e.pf("%3.0f", x);
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j)
        e.pf(" %9.4f (%.4f)", he.e[i][j][a], std::sqrt(he.var[i][j][a]));
    e.pf("\n");
  }
}

void write_expectancy_variances(File& v, const ExpectancyVariances& var) {
  if (!var.computed) return;
  const int nl = var.nlstate;
  v.pf(
      "# Variance and covariance of health expectancies e.j \n#  (weighted average of "
      "eij where weights are the stable prevalence in health states i\n");
  v.pf("# Age");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= nl; ++j) v.pf(" Cov(e%1d, e%1d)", i, j);
  v.pf("\n");
  // The full matrix is printed, both Cov(1,2) and Cov(2,1), in the same i then j order as the
  // heading.
  for (const VarianceRow& row : var.rows) {
    v.pf("%.0f ", row.age);
    for (int i = 1; i <= nl; ++i)
      for (int j = 1; j <= nl; ++j) v.pf(" %.4f", row.cov[i][j]);
    v.pf("\n");
  }
}

void write_total_expectancies(File& t, const TotalExpectancies& te) {
  const int nl = te.nlstate;
  t.pf("#Total LEs with variances: e.. (std) ");
  for (int i = 1; i <= nl; ++i) t.pf("e.%d (std) ", i);
  t.pf("\n");
  for (const TotalExpectancyRow& row : te.rows) {
    t.pf(" %4.0f", row.age);
    // The total over all states comes before the states, matching "e.." at the front of the
    // heading.
    t.pf(" %7.3f (%7.3f)", row.total, std::sqrt(row.total_var));
    for (int j = 1; j <= nl; ++j) t.pf(" %7.3f (%7.3f)", row.e[j], std::sqrt(row.var[j]));
    t.pf("\n");
  }
}

Status write_mortality_file(const FileNames& names, const ExpectancyVariances& var, int mov_average,
                            File& ficgp, File& fichtm, Sink& out) {
  if (!var.computed) return Status::ok();
  const int nl = var.nlstate;
  const int ns = var.ns;
  const int k = var.k;
  const std::string label = variant_label(var.popbased, mov_average);
  const std::string mortname = mortality_file_name(names.fileres, k, var.popbased, mov_average);

  File mort(mortname, "w");
  if (!mort.is_open()) {
    // Without its file the mortality output (rows, graph and links) is
    // skipped; the variances are written all the same.
    out.alert_and_log("Problem with resultfile: %s\n", mortname.c_str());
    ficgp.flush();
    fichtm.flush();
    return Status::ok();
  }
  out.progress_and_log("Computing total mortality p.j=w1*p1j+w2*p2j+..: result on file '%s' \n",
                       mortname.c_str());
  mort.pf(
      "# probabilities of dying before estepm=%d months for people of exact age and "
      "weighted probabilities w1*p1j+w2*p2j+... stand dev in()\n",
      var.estepm);
  mort.pf("# Age cov=%-d", k);
  // Each death state j takes 2 + 2*nl columns: its probability and error, then a weight and a
  // probability for each living state. The row loop below must keep this order.
  for (int j = nl + 1; j <= ns; ++j) {
    mort.pf(" p.%-d SE", j);
    for (int i = 1; i <= nl; ++i) mort.pf(" w%1d p%-d%-d", i, i, j);
  }
  mort.pf("\n");
  ficgp.pf("\n# Routine varevsij");
  fichtm.pf(
      "\n<li><h4> Computing probabilities of dying over estepm months as a weighted "
      "average (i.e global mortality independent of initial healh state)</h4></li>\n");
  fichtm.pf("\n<br>%s  <br>\n", label.c_str());

  for (const VarianceRow& row : var.rows) {
    const int a = static_cast<int>(row.age);
    mort.pf("%3d %d ", a, k);
    for (int j = nl + 1; j <= ns; ++j) {
      mort.pf(" %11.3e %11.3e", row.death[j], std::sqrt(row.death_var[j]));
      for (int i = 1; i <= nl; ++i) mort.pf(" %11.3e %11.3e ", row.w[i], row.p_death[i][j]);
    }
    mort.pf("\n");
  }

  // The plot and the links use names built by subdirf and subdirf3, while the file itself was
  // opened under mortname.
  const std::string F = subdirf(names, mortname);
  const std::string GP = subdirf3(names, names.optionfilefiname, "varmuptjgr", label);
  const std::string klabel = spf("%-d", k);
  ficgp.pf("\nset noparametric;set nolabel; set ter png small;set size 0.65, 0.65");
  ficgp.pf(
      "\n set log y; set nolog x;set xlabel \"Age\"; set ylabel \"Force of mortality "
      "(year-1)\";");
  // The output is named before the one plot command that draws the three
  // curves (a replot would append a second image to the same file).
  ficgp.pf("\nset out \"%s%s.png\";", GP.c_str(), klabel.c_str());
  // Column 1 is the age, 2 is k, and 3 and 4 are the probability and error of the first death
  // state, nl + 1; further death states are in the file but not drawn. The closing backslash
  // continues the command, so the next string must start with the line break.
  ficgp.pf("\n plot \"%s\"  u 1:($3) not w l lt 1 ,\\", F.c_str());
  // The band is the estimate plus and minus 1.96 errors: 0.020 with error 0.001 gives 0.02196 and
  // 0.01804.
  ficgp.pf("\n \"%s\"  u 1:(($3+1.96*$4)) t \"95%% interval\" w l lt 2 ,\\", F.c_str());
  ficgp.pf("\n \"%s\"  u 1:(($3-1.96*$4)) not w l lt 2 \n", F.c_str());
  fichtm.pf(
      "\n<br> File (multiple files are possible if covariates are present): <A "
      "href=\"%s\">%s</a>\n",
      html_escape(F).c_str(), html_escape(F).c_str());
  fichtm.pf(
      "\n<br> Probability is computed over estepm=%d months. <br> <img "
      "src=\"%s%s.png\"> <br>\n",
      var.estepm, html_escape(GP).c_str(), klabel.c_str());
  // The status of the close is kept until both shared files are flushed, so their text is pushed
  // out even when closing the table fails.
  const Status st = close_result(mort, out);
  ficgp.flush();
  fichtm.flush();
  return st;
}

}  // namespace movra
