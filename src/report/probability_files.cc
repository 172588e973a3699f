/*
 * Writes the one-step probabilities as three text tables, and their pairwise confidence ellipses
 * as gnuplot commands with the matching page text. write_one_step_probability_files opens the
 * three tables, fills them in one pass, appends the ellipses to the gnuplot and page streams it
 * was given, and closes only the three files it opened. The gnuplot commands and the covariance
 * page build each picture's name separately from the same parts, so a change to one name format
 * must be made in the others too. Numbers that are not finite stay out of live gnuplot commands by
 * turning the line into a comment.
 */
#include "report/probability_files.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "data/combinations.h"
#include "report/html_report.h"

namespace movra {
namespace {

// The curve of one ellipse, without its command word: the parametric
// contour x' cov^-1 x = 4 around (mB, mA).
constexpr const char* kEllipse =
    "%11.3e+ %.3f*(%11.3e*%11.3e*cos(t)+%11.3e*%11.3e*sin(t)), %11.3e +%.3f*(%11.3e*%11.3e*cos(t)+"
    "%11.3e*%11.3e*sin(t)) not";

// Writes the curve as a plot or replot command, or as a comment line when
// one of its numbers is not finite.
void write_curve(File& gp, const Ellipse& e, bool first) {
  // The arguments follow kEllipse's order: B's coordinate first, then A's. Each half axis is 2
  // times the square root of an eigenvalue, 2 being the root of the contour level 4. The
  // directions are (e11, e21) and (e12, e11), with e11 used twice as on the diagonal of a rotation
  // matrix. With lambda1 = 0.04, e11 = 1 and e21 = 0, the curve reaches 2 * 0.2 = 0.4 to each side
  // of mB.
  const std::string curve =
      spf(kEllipse, e.mB, 2.0, e.e11, std::sqrt(e.lambda1), e.e12, std::sqrt(e.lambda2), e.mA, 2.0,
          e.e21, std::sqrt(e.lambda1), e.e11, std::sqrt(e.lambda2));
  // The range is that of the parameter t, one full turn of the ellipse. plot starts a new drawing
  // and replot adds a curve to the current one.
  const char* word = first ? "plot [-pi:pi] " : "replot ";
  // The "# " has to follow the newline directly, as it then comments out the whole command.
  gp.pf("\n%s%s%s", e.finite() ? "" : "# ", word, curve.c_str());
}

void write_label(File& gp, int a, const Ellipse& e) {
  // Only the centre matters here, so a label can be live while the curve of the same age is
  // written as a comment. Both formats take the same arguments in the same order.
  const bool ok = std::isfinite(e.mB) && std::isfinite(e.mA);
  gp.pf(ok ? "\nset label \"%d\" at %11.3e,%11.3e center"
           : "\n# set label \"%d\" at %11.3e,%11.3e center",
        a, e.mB, e.mA);
}

}  // namespace

// Fills the three files side by side in one walk over combinations and ages. "prob" gets one line
// per age, while the other two get a line of probabilities followed by one matrix line per move.
void write_one_step_tables(File& prob, File& pcov, File& pcor, const OneStepProbabilities& t,
                           const CovTables& cov) {
  const int nlstate = t.nlstate;
  const int ns = t.ns;
  // The number of moves, and the last index of prob, cov and cor, which are read from 1. Two live
  // states and ns = 3 give K = 6.
  const int K = nlstate * ns;
  prob.pf("#One-step probabilities and stand. devi in ()\n");
  prob.pf("# Age");
  pcov.pf("#One-step probabilities and covariance matrix\n");
  pcov.pf("# Age");
  pcor.pf("#One-step probabilities and correlation matrix\n");
  pcor.pf("# Age");
  for (int i = 1; i <= nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      prob.pf(" p%1d-%1d (SE)", i, j);
      pcov.pf(" p%1d-%1d ", i, j);
      pcor.pf(" p%1d-%1d ", i, j);
    }
  for (std::size_t c = 0; c < t.combinations.size(); ++c) {
    // Combinations are stored from 0, but heading_pairs and the picture names count them from 1.
    const int j1 = static_cast<int>(c) + 1;
    if (cov.terms.cptcovn > 0) {
      const std::string pairs = heading_pairs(cov, j1, "V%d=%d ");
      prob.pf("\n#********** Variable %s**********\n#\n", pairs.c_str());
      pcov.pf("\n#********** Variable %s**********\n#\n", pairs.c_str());
      pcor.pf("\n#********** Variable %s**********\n#", pairs.c_str());
    }
    for (const OneStepAgeRow& row : t.combinations[c].rows) {
      const int a = row.age;
      prob.pf("\n%d ", a);
      // The standard deviation is the square root of the move's own diagonal term in the
      // covariance matrix.
      for (int m = 1; m <= K; ++m)
        prob.pf("%11.3e (%11.3e) ", row.prob[m], std::sqrt(row.cov[m][m]));
      pcov.pf("\n%d ", a);
      pcor.pf("\n%d ", a);
      for (int m = 1; m <= K; ++m) {
        pcov.pf("%11.3e ", row.prob[m]);
        pcor.pf("%11.3e ", row.prob[m]);
      }
      // m follows the i, j loops and so equals (i - 1) * ns + j. With ns = 3, move 2-1 is m = 4,
      // and its line holds four numbers, the last on the diagonal.
      int m = 0;
      for (int i = 1; i <= nlstate; ++i)
        for (int j = 1; j <= ns; ++j) {
          ++m;
          pcov.pf("\n%d %d-%d", a, i, j);
          pcor.pf("\n%d %d-%d", a, i, j);
          for (int n = 1; n <= m; ++n) {
            pcov.pf(" %11.3e", row.cov[m][n]);
            pcor.pf(" %11.3e", row.cor[m][n]);
          }
        }
    }
  }
}

// Draws one picture per pair of moves, with one ellipse per age. The first age sets up the axes,
// names the output and puts the link and image on the covariance page; later ages add only their
// label, curve and correlation. A closing line then draws the collected curves again. The order of
// the gnuplot commands matters, since each one acts on the state left by those before it.
void write_one_step_ellipses(File& gp, File& htm, File& htmcov, const FileNames& names,
                             const OneStepProbabilities& t, const CovTables& cov, Sink& out) {
  File& log = out.log;
  gp.pf("\n# Routine varprob");
  htm.pf(
      "\n<li><h4> Computing and drawing one step probabilities with their confidence intervals"
      "</h4></li>\n");
  htm.pf("\n");
  htm.pf(
      "\n<li><h4> <a href=\"%s\">Computing matrix of variance-covariance of step probabilities"
      "</a></h4></li>\n",
      html_escape(names.optionfilehtmcov).c_str());
  htmcov.pf(
      "\n<h4>Computing matrix of variance-covariance of step probabilities</h4>\n  file %s<br>\n",
      html_escape(names.optionfilehtmcov).c_str());
  htmcov.pf(
      "\nEllipsoids of confidence centered on point (p<inf>ij</inf>, p<inf>kl</inf>) are "
      "estimatedand drawn. It helps understanding how is the covariance between two "
      "incidences. They are expressed in year<sup>-1</sup> in order to be less dependent of "
      "stepm.<br>\n");
  htmcov.pf(
      "\n<br> Contour plot corresponding to x'cov<sup>-1</sup>x = 4 (where x is the column "
      "vector (pij,pkl)) are drawn. It can be understood this way: if pij and pkl where "
      "uncorrelated the (2x2) matrix of covariance would have been (1/(var pij), 0 , 0, "
      "1/(var pkl)), and the confidence interval would be 2 standard deviations wide on each "
      "axis. <br> Now, if both incidences are correlated (usual case) we diagonalised the "
      "inverse of the covariance matrix and made the appropriate rotation to look at the "
      "uncorrelated principal directions.<br>To be simple, these graphs help to understand "
      "the significativity of each parameter in relation to a second other one.<br> \n");

  const std::string stem = subdirf2(names, names.optionfilefiname, "varpijgr");
  // N and NH point into stem and html_stem, which must stay alive and unchanged through the loops.
  // Gnuplot needs the plain file name and the page the escaped one.
  const char* N = stem.c_str();
  const std::string html_stem = html_escape(stem);
  const char* NH = html_stem.c_str();  // the same in the covariance page
  // True while the current pair has not opened its picture; it is set again after each pair.
  bool graph_flag = true;
  for (std::size_t c = 0; c < t.combinations.size(); ++c) {
    const int j1 = static_cast<int>(c) + 1;
    if (cov.terms.cptcovn > 0) {
      gp.pf("\n#********** Variable %s**********\n#\n", heading_pairs(cov, j1, " V%d=%d ").c_str());
      htm.pf(
          "\n<hr  size=\"2\" color=\"#EC5E5E\">********** Variable %s**********\n<hr size=\"2\" "
          "color=\"#EC5E5E\">",
          heading_pairs(cov, j1, "V%d=%d ").c_str());
    }
    // Reset per combination, so the console shows one ellipse of each combination while the log
    // gets them all.
    bool console_flag = true;
    for (const OneStepPair& pair : t.combinations[c].pairs) {
      const int k1 = pair.k1, l1 = pair.l1, k2 = pair.k2, l2 = pair.l2;
      bool plotted = false;  // a finite curve of this pair was plotted
      for (const EllipseAtAge& at : pair.ellipses) {
        const int a = at.age;
        const Ellipse& e = at.e;
        if (console_flag) {
          console_flag = false;
          out.progress(
              "%d %d%d-%d%d mu %.4e %.4e Var %.4e %.4e cor %.3f cov %.4e Eig %.3e %.3e "
              "1stv %.3f %.3f tang %.3f\nOthers in log...\n",
              a, k2, l2, k1, l1, e.mB, e.mA, e.vB, e.vA, e.cor, e.cAB, e.lambda1, e.lambda2, e.e11,
              e.e21, e.tang);
        }
        log.pf(
            "%d %d%d-%d%d mu %.4e %.4e Var %.4e %.4e cor %.3f cov %.4e Eig %.3e %.3e "
            "1stv %.3f %.3f tan %.3f\n",
            a, k2, l2, k1, l1, e.mB, e.mA, e.vB, e.vA, e.cor, e.cAB, e.lambda1, e.lambda2, e.e11,
            e.e21, e.tang);
        if (graph_flag) {
          graph_flag = false;
          // Gnuplot keeps labels from one plot to the next, so those of the previous pair must be
          // cleared. Parametric mode is needed because the curves are given as x(t), y(t).
          gp.pf("\nset parametric;unset label");
          // Move B = (k2, l2) lies on the x axis and A = (k1, l1) on the y axis, the same order as
          // the coordinates in write_curve and write_label.
          gp.pf(
              "\nset log y;set log x; set xlabel \"p%1d%1d (year-1)\";set ylabel "
              "\"p%1d%1d (year-1)\"",
              k2, l2, k1, l1);
          gp.pf("\nset ter png small\nset size 0.65,0.65");
          // The name is the stem, the combination, then B and A. Combination 1 with B = 1-2 and A
          // = 1-3 gives the stem followed by "112-13.png". The image tag and both "set out"
          // commands must yield the same name, or the page would point to a picture that is not
          // drawn.
          htmcov.pf(
              "\n<br>Ellipsoids of confidence cov(p%1d%1d,p%1d%1d) expressed in "
              "year<sup>-1</sup> :<a href=\"%s%d%1d%1d-%1d%1d.png\">"
              "%s%d%1d%1d-%1d%1d.png</A>, ",
              k2, l2, k1, l1, NH, j1, k2, l2, k1, l1, NH, j1, k2, l2, k1, l1);
          htmcov.pf("\n<br><img src=\"%s%d%1d%1d-%1d%1d.png\"> ", NH, j1, k2, l2, k1, l1);
          htmcov.pf("\n<br> Correlation at age %d (%.3f),", a, e.cor);
          // The output must be named before the first plot of the pair, or its curve would go into
          // the previous picture.
          gp.pf("\nset out \"%s%d%1d%1d-%1d%1d.png\"", N, j1, k2, l2, k1, l1);
          write_label(gp, a, e);
          gp.pf("\n# Age %d, p%1d%1d - p%1d%1d", a, k2, l2, k1, l1);
        } else {
          htmcov.pf(" %d (%.3f),", a, e.cor);
          gp.pf("\n# Age %d, p%1d%1d - p%1d%1d", a, k2, l2, k1, l1);
          write_label(gp, a, e);
        }
        // The first plotted curve of a pair opens its picture; a curve
        // written as a comment does not count.
        write_curve(gp, e, !plotted);
        // Updated only after write_curve, which needs to know whether an earlier curve was
        // plotted. If age 50 is not finite and age 55 is, age 55 still gets "plot" and starts the
        // drawing afresh.
        if (e.finite()) plotted = true;
      }
      // When the pair drew ages but none of their curves was finite, a
      // replot would repeat the previous pair's curve in this picture: the
      // closing line is then a comment too.
      const bool nothing_drawn = !graph_flag && !plotted;
      // Names the same output once more and replots, so that the finished picture holds all the
      // pair's curves together.
      gp.pf("\n%sset out \"%s%d%1d%1d-%1d%1d.png\";replot;", nothing_drawn ? "# " : "", N, j1, k2,
            l2, k1, l1);
      graph_flag = true;
    }
  }
  gp.flush();
  htmcov.flush();
}

Status write_one_step_probability_files(const FileNames& names, const OneStepProbabilities& t,
                                        const CovTables& cov, File& ficgp, File& fichtm,
                                        File& fichtmcov, Sink& out) {
  const std::string fprob = "prob" + names.fileres;
  const std::string fcov = "probcov" + names.fileres;
  const std::string fcor = "probcor" + names.fileres;
  // A file that cannot be created is reported and then skipped: a File that
  // is not open ignores every write.
  auto open = [&out](const std::string& name) {
    File f(name, "w");
    if (!f.is_open()) out.alert_and_log("Problem with resultfile: %s\n", name.c_str());
    return f;
  };
  File prob = open(fprob);
  File pcov = open(fcov);
  File pcor = open(fcor);
  out.progress_and_log(
      "Computing standard deviation of one-step probabilities: result on file '%s' \n",
      fprob.c_str());
  out.progress_and_log(
      "Computing matrix of variance covariance of one-step probabilities: result on file '%s' \n",
      fcov.c_str());
  out.progress_and_log("and correlation matrix of one-step probabilities: result on file '%s' \n",
                       fcor.c_str());
  write_one_step_tables(prob, pcov, pcor, t, cov);
  write_one_step_ellipses(ficgp, fichtm, fichtmcov, names, t, cov, out);
  // Every file is closed (and removed when incomplete); the first failure
  // is the step's status.
  Status s = close_result(prob, out);
  const Status s_cov = close_result(pcov, out);
  const Status s_cor = close_result(pcor, out);
  if (s.is_ok()) s = s_cov;
  if (s.is_ok()) s = s_cor;
  return s;
}

}  // namespace movra
