/*
 * Writes the gnuplot script that draws the result files, and reads such scripts back to find which
 * pictures they draw and where. open_gnuplot_file creates the script with its header;
 * printinggnuplot then appends the directory change and each family of pictures. Covariate
 * combination k is data block k-1 of the result files, except in the "pij" file, where it is
 * matched on the first column. Settings persist from one picture to the next in gnuplot, and most
 * plot commands are ended by the newline that opens the next picture, so the order of the writers
 * matters.
 */
#include "report/gnuplot_commands.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "data/combinations.h"
#include "model/transition.h"

namespace movra {
namespace {

// Writes the covariate terms of the linear predictor whose first covariate
// coefficient is p[first] (model terms c = 3..ncovmodel), with the codes of
// combination k: "+p%d*%d*x" for a term multiplied by age, "+p%d*%d" else.
// `codes[c]` holds the value of term c in combination k at age 1 (the code,
// or the product of the factors' codes for a product term).
void covariate_terms(File& gp, const CovTables& cov, const nr::Vector& codes, int first) {
  // One cursor is enough only while Tage lists its terms in increasing order; an entry smaller
  // than the term being visited would block the cursor and leave the later age terms without their
  // "*x".
  int a = 1;  // counts the age-interacted terms met so far
  for (int c = 3; c <= cov.terms.ncovmodel; ++c) {
    // The caller has already written the constant and the age slope, so the terms start two
    // coefficients later: with first = 3, term c = 3 uses p3 and c = 4 uses p4.
    const int q = first + c - 3;
    const int code = static_cast<int>(std::lround(codes[c]));
    if (a <= cov.terms.cptcovage && cov.terms.Tage[a] == c - 2) {
      gp.pf("+p%d*%d*x", q, code);
      ++a;
    } else {
      gp.pf("+p%d*%d", q, code);
    }
  }
}

// Number of combinations drawn: one picture per combination k = 1..nc, data
// block k-1 of every result file.
int pictures_per_kind(const CovTables& cov) { return ncombinations(cov); }

}  // namespace

// Inside gnuplot's single quotes only the quote itself is special, and it is doubled: it's becomes
// 'it''s'. An empty result means the text holds a control character and cannot be quoted; empty
// text still gives a pair of quotes, so callers can tell the two apart.
std::string gnuplot_single_quoted(const std::string& text) {
  std::string out = "'";
  for (const char ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) return "";
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// Picture and data file names are written inside double quotes, where gnuplot interprets
// backslashes and runs backquoted text, so a name with one of these is refused rather than
// escaped. The cast to unsigned char lets bytes above 0x7f, as in UTF-8 names, pass where char is
// signed.
bool gnuplot_safe_name(const std::string& name) {
  for (const char ch : name)
    if (ch == '"' || ch == '\\' || ch == '`' || static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
      return false;
  return true;
}

void write_gnuplot_header(File& ficgp, const std::string& optionfilegnuplot) {
  ficgp.pf("\n# %s\n", kVersion);
  ficgp.pf("# %s\n", optionfilegnuplot.c_str());
  // gnuplot 5 takes the missing-value token with "set datafile missing";
  // the older "set missing" is an error there and stops the whole file.
  ficgp.pf("set datafile missing 'NaNq'\n");
}

namespace {

// The commands of `text`: split at newlines and at ';' outside quotes, with
// comments and line continuations removed, each trimmed of blanks.
std::vector<std::string> gnuplot_command_list(const std::string& text) {
  std::vector<std::string> commands;
  std::string cmd;
  // Holds the quote character that opened the current string, or 0 outside one, so that a '"'
  // inside single quotes does not close them.
  char quote = 0;
  bool comment = false;
  auto end_command = [&] {
    // Leading blanks go so that callers can test a command with starts_with; a command of blanks
    // alone is dropped.
    const std::size_t a = cmd.find_first_not_of(" \t\r");
    if (a != std::string::npos) commands.push_back(cmd.substr(a));
    cmd.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Tested before the comment and quote states, because a continued line carries both of them
    // over to the next line.
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;  // continued on the next line
      continue;
    }
    if (c == '\n') {
      comment = false;
      // An unclosed quote ends with its line, so one bad line cannot swallow the commands after
      // it.
      quote = 0;
      end_command();
      continue;
    }
    if (comment) continue;
    if (quote != 0) {
      if (c == quote) quote = 0;
      cmd += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#') {
      comment = true;
      continue;
    } else if (c == ';') {
      end_command();
      continue;
    }
    cmd += c;
  }
  end_command();
  return commands;
}

}  // namespace

// Follows the current output name through the commands and records it when something is plotted to
// it, in order of first drawing and without duplicates. An output that is set but never plotted to
// is not listed, and commented lines such as the "#set out" of write_prevalence_pictures have no
// effect.
std::vector<std::string> drawn_pictures(const std::string& text) {
  std::vector<std::string> drawn;
  std::string current;
  for (const std::string& c : gnuplot_command_list(text)) {
    if (c.starts_with("set out")) {
      const std::size_t a = c.find_first_of("\"'");
      const std::size_t b = a == std::string::npos ? a : c.find(c[a], a + 1);
      // A "set out" without a complete quoted name closes the current output, so plots after it
      // are credited to no picture.
      current = b == std::string::npos ? "" : c.substr(a + 1, b - a - 1);
    } else if (!current.empty() &&
               (c.starts_with("plot") || c.starts_with("splot") || c.starts_with("replot"))) {
      if (std::find(drawn.begin(), drawn.end(), current) == drawn.end()) drawn.push_back(current);
    }
  }
  return drawn;
}

// Only the first cd command counts. The result is empty when there is none or when its argument is
// not quoted, as after the comment line that write_gnuplot_cd writes in place of a cd.
std::string gnuplot_directory(const std::string& commands) {
  for (const std::string& c : gnuplot_command_list(commands)) {
    if (!c.starts_with("cd ")) continue;
    const std::size_t a = c.find_first_of("\"'");
    const std::size_t b = a == std::string::npos ? a : c.find(c[a], a + 1);
    return b == std::string::npos ? "" : c.substr(a + 1, b - a - 1);
  }
  return "";
}

// The directory part is kept, so the partial file lies beside the final one: out/v11.png becomes
// out/.v11.png.partial.
std::string partial_picture_name(const std::string& x) {
  const std::size_t slash = x.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return x.substr(0, base) + "." + x.substr(base) + ".partial";
}

// Works on raw lines rather than on gnuplot_command_list, so that everything except the output
// names is copied byte for byte. Only a line that begins with "set out" after blanks is changed;
// one that follows a ';' is left alone. The (partial, final) pairs are added to whatever *renames
// already holds.
std::string with_partial_outputs(const std::string& commands,
                                 std::vector<std::pair<std::string, std::string>>* renames) {
  std::string out;
  out.reserve(commands.size() + 1024);
  std::size_t from = 0;
  while (from < commands.size()) {
    std::size_t nl = commands.find('\n', from);
    if (nl == std::string::npos) nl = commands.size();
    const std::string_view line(commands.data() + from, nl - from);
    const std::size_t lead = line.find_first_not_of(" \t");
    const std::size_t a = line.find_first_of("\"'");
    const std::size_t b = a == std::string_view::npos ? a : line.find(line[a], a + 1);
    if (lead != std::string_view::npos && line.substr(lead).starts_with("set out") &&
        b != std::string_view::npos) {
      const std::string name(line.substr(a + 1, b - a - 1));
      const std::string partial = partial_picture_name(name);
      out.append(line.substr(0, a + 1)).append(partial).append(line.substr(b));
      const auto pair = std::make_pair(partial, name);
      // Several pictures may reuse one output name; a single pair is kept, so that no rename is
      // listed twice.
      if (std::find(renames->begin(), renames->end(), pair) == renames->end())
        renames->push_back(pair);
    } else {
      out.append(line);
    }
    // The newline is added back only where the input had one, so a last line without newline stays
    // that way.
    if (nl < commands.size()) out += '\n';
    from = nl + 1;
  }
  return out;
}

// The status is ok even when no script could be opened; callers learn that from ficgp.is_open(),
// which printinggnuplot tests before writing.
Status open_gnuplot_file(File& ficgp, const FileNames& names, Sink& out) {
  if (!gnuplot_safe_name(names.optionfilefiname)) {
    out.alert(
        "The name %s holds a double quote, a backslash, a backquote or a control "
        "character, which gnuplot cannot take in its file names: no gnuplot file "
        "is written and no graph is drawn.\n",
        names.optionfilefiname.c_str());
    // Replaces any file left from before, so that later writers do not append to it.
    ficgp = File();
    return Status::ok();
  }
  ficgp = File(names.optionfilegnuplot, "w");
  if (!ficgp.is_open()) {
    out.alert("Problem with file %s", names.optionfilegnuplot.c_str());
    return Status::ok();
  }
  write_gnuplot_header(ficgp, names.optionfilegnuplot);
  return Status::ok();
}

// Builds the part of a gnuplot read format that follows the age: m "value (error)" pairs, of which
// only pair q is read and the others are skipped by "%*lf". With q = 2 and m = 3 it gives " %*lf
// (%*lf) %lf (%lf) %*lf (%*lf)", so whatever q is, the value is $2 and the bracketed number $3.
std::string pair_selector(int q, int m) {
  std::string out;
  for (int t = 1; t <= m; ++t) out += (t == q) ? " %lf (%lf)" : " %*lf (%*lf)";
  return out;
}

void write_gnuplot_cd(File& gp, const std::string& dir) {
  // Single quotes keep gnuplot from reading backslashes or running
  // backquoted text of a directory name; a name with a line break cannot be
  // written, and the program starts gnuplot in that directory anyway.
  const std::string quoted = gnuplot_single_quoted(dir);
  if (quoted.empty())
    gp.pf("# no cd: the directory name holds a line break; gnuplot is started in it\n");
  else
    gp.pf("cd %s \n", quoted.c_str());
}

void write_prevalence_pictures(File& gp, const FileNames& names, const Settings& s,
                               const CovTables& cov) {
  const std::string& B = names.optionfilefiname;
  const std::string& R = names.fileres;
  const int nlstate = s.nlstate;
  const int nc = pictures_per_kind(cov);
  const std::string vpl = subdirf2(names, R, "vpl");
  const std::string pre = subdirf2(names, R, "p");
  for (int st = 1; st <= nlstate; ++st) {
    const std::string sel = pair_selector(st, nlstate);
    for (int k = 1; k <= nc; ++k) {
      gp.pf("\nset out \"%s%d%d.png\" \n", subdirf2(names, B, "v").c_str(), st, k);
      gp.pf("\n#set out \"v%s%d%d.png\" \n", B.c_str(), st, k);
      // In "every :::a::a" the two numbers are the first and last data block, counted from 0,
      // which restricts the curve to combination k. The closing "%%lf" reads the age, and the
      // selector completes the same quoted format.
      gp.pf(
          "set xlabel \"Age\" \nset ylabel \"Probability\" \nset ter png small\nset size "
          "0.65,0.65\nplot [%.f:%.f] \"%s\" every :::%d::%d u 1:2 \"%%lf",
          s.agemin, s.fage, vpl.c_str(), k - 1, k - 1);
      // Passed through "%s" because the selector holds percent signs that pf would otherwise take
      // as its own conversions.
      gp.pf("%s", sel.c_str());
      gp.pf("\" t\"Stable prevalence\" w l lt 0,\"%s\" every :::%d::%d u 1:($2+1.96*$3) \"%%lf",
            vpl.c_str(), k - 1, k - 1);
      gp.pf("%s", sel.c_str());
      gp.pf("\" t\"95%% CI\" w l lt 1,\"%s\" every :::%d::%d u 1:($2-1.96*$3) \"%%lf", vpl.c_str(),
            k - 1, k - 1);
      gp.pf("%s", sel.c_str());
      // The observed prevalence is read by plain column, four columns per state from column 2 on:
      // state 1 uses column 2, state 2 column 6.
      gp.pf("\" t\"\" w l lt 1,\"%s\" every :::%d::%d u 1:($%d) t\"Observed prevalence \" w l lt 2",
            pre.c_str(), k - 1, k - 1, 4 * st - 2);
    }
  }
}

void write_expectancy_pictures(File& gp, const FileNames& names, const Settings& s,
                               const CovTables& cov) {
  const std::string& B = names.optionfilefiname;
  const int nc = pictures_per_kind(cov);
  // The "t" file holds, after the age, the total and then one pair per live
  // state.
  const std::string tle = subdirf2(names, names.fileres, "t");
  // Pair 1 is the total and pair q the state q - 1. Each pair gives three curves, the value and
  // the value plus and minus twice its bracketed number, so two live states make nine curves in
  // one plot command.
  const int m = s.nlstate + 1;
  for (int k = 1; k <= nc; ++k) {
    gp.pf("\nset out \"%s%d.png\" \n", subdirf2(names, B, "e").c_str(), k);
    gp.pf("set ylabel \"Years\" \nset ter png small\nset size 0.65,0.65\nplot [%.f:%.f] ", s.agemin,
          s.fage);
    for (int q = 1; q <= m; ++q) {
      const std::string sel = pair_selector(q, m);
      gp.pf("\"%s\" every :::%d::%d u 1:2 \"%%lf", tle.c_str(), k - 1, k - 1);
      gp.pf("%s", sel.c_str());
      if (q == 1)
        gp.pf("\" t\"TLE\" w l ,");
      else
        gp.pf("\" t\"LE in state (%d)\" w l ,", q - 1);
      gp.pf("\"%s\" every :::%d::%d u 1:($2-$3*2) \"%%lf", tle.c_str(), k - 1, k - 1);
      gp.pf("%s", sel.c_str());
      gp.pf("\" t\"\" w l lt 0,");
      gp.pf("\"%s\" every :::%d::%d u 1:($2+$3*2) \"%%lf", tle.c_str(), k - 1, k - 1);
      gp.pf("%s", sel.c_str());
      // The last curve takes no comma, since gnuplot would expect another curve after it.
      if (q == m)
        gp.pf("\" t\"\" w l lt 0");
      else
        gp.pf("\" t\"\" w l lt 0,");
    }
  }
}

void write_expectancy_by_state_pictures(File& gp, const FileNames& names, const Settings& s,
                                        const CovTables& cov) {
  const int nlstate = s.nlstate;
  const int nc = pictures_per_kind(cov);
  // The expectancy in state j from state i is column 2 + 2*nlstate*(i-1) +
  // 2*(j-1) of the "e" file.
  const std::string ehe = subdirf2(names, names.fileres, "e");
  for (int k = 1; k <= nc; ++k) {
    for (int i = 1; i <= nlstate; ++i) {
      // First column of origin state i. With nlstate 2, state 1 starts at column 2 and state 2 at
      // column 6, whose expectancies are then in columns 6 and 8.
      const int c0 = 2 + 2 * nlstate * (i - 1);
      gp.pf("\nset out \"%s%d%d.png\" \n", subdirf2(names, names.optionfilefiname, "exp").c_str(),
            i, k);
      gp.pf(
          "set ter png small\nset size 0.65,0.65\nplot [%.f:%.f] \"%s\" every :::%d::%d u 1:%d t "
          "\"e%d1\" w l",
          s.agemin, s.fage, ehe.c_str(), k - 1, k - 1, c0, i);
      for (int j = 2; j <= nlstate; ++j)
        gp.pf(" ,\"%s\" every :::%d::%d u 1:%d t \"e%d%d\" w l", ehe.c_str(), k - 1, k - 1,
              c0 + 2 * (j - 1), i, j);
    }
  }
}

void write_hstep_prevalence_pictures(File& gp, const FileNames& names, const Settings& s,
                                     const CovTables& cov) {
  const int nlstate = s.nlstate;
  const int nc = pictures_per_kind(cov);
  // Rows of the "pij" file whose first column is k, drawn against column 3,
  // one column divided by the sum of nlstate consecutive columns.
  const std::string pij = subdirf2(names, names.fileres, "pij");
  const int w = s.nstates();
  for (int k = 1; k <= nc; ++k) {
    for (int st = 1; st <= nlstate; ++st) {
      gp.pf("\nset out \"%s%d%d.png\" \n", subdirf2(names, names.optionfilefiname, "p").c_str(), st,
            k);
      // Rows of other combinations get 1/0 as abscissa, which gnuplot treats as undefined and does
      // not draw. With nlstate 2 and st 1 the ordinate becomes $5/($4+$5).
      gp.pf(
          "set xlabel \"Age\" \nset ylabel \"Probability\" \nset ter png small\nset size "
          "0.65,0.65\nunset log y\nplot [%.f:%.f] \"%s\" u ($1==%d ? ($3):1/0):($%d/($%d",
          s.agemin, s.agemax, pij.c_str(), k, st + 4, 4);
      for (int t = 5; t <= nlstate + 3; ++t) gp.pf("+$%d", t);
      gp.pf(")) t\"prev(%d,%d)\" w l", st, st + 1);
      // The second curve starts st * w columns further on: with nlstate 2, w 3 and st 1 it is
      // $8/($7+$8). Its closing newline is needed, because the parameter assignments that may come
      // next do not start with one.
      gp.pf(",\"%s\" u ($1==%d ? ($3):1/0):($%d/($%d", pij.c_str(), k, st + st * w + 4, st * w + 4);
      for (int t = 1; t <= nlstate - 1; ++t) gp.pf("+$%d", t + st * w + 4);
      gp.pf(")) t\"prev(%d,%d)\" w l\n", st + 1, st + 1);
    }
  }
}

// Defines the gnuplot variables p1, p2, ... that the formulas of write_one_step_pictures refer to.
// Both functions must number the coefficients in the same order: origin, then destination other
// than the origin, then model term.
void write_parameter_values(File& gp, const Settings& s, const CovTables& cov,
                            const nr::Vector& p) {
  const int ns = s.nstates();
  int n = 1;
  for (int i = 1; i <= s.nlstate; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      for (int c = 1; c <= cov.terms.ncovmodel; ++c, ++n) {
        gp.pf("p%d=%f ", n, p[n]);
        gp.pf("\n");
      }
    }
}

// Writes each transition probability as a formula in age x, exp(predictor of the transition) / (1
// + sum of exp over all transitions leaving the same state), which gnuplot evaluates from the
// variables set before. Picture g = 1 shows the probability, g = 2 the same per year.
void write_one_step_pictures(File& gp, const FileNames& names, const Settings& s,
                             const CovTables& cov) {
  const int nlstate = s.nlstate, ns = s.nstates();
  const int nc = pictures_per_kind(cov);
  nr::Vector codes = nr::vector(1, cov.terms.ncovmodel);
  for (int g = 1; g <= 2; ++g) {
    for (int k = 1; k <= nc; ++k) {
      modelcov_combination(codes, cov, k, 1.0);
      gp.pf("\nset out \"%s%d%d.png\" \n", subdirf2(names, names.optionfilefiname, "pe").c_str(), k,
            g);
      if (g == 2)
        gp.pf("\nset ylabel \"Quasi-incidence per year\"\n");
      else
        gp.pf("\nset title \"Probability\"\n");
      gp.pf("\nset ter png small\nset size 0.65,0.65\nset log y\nplot  [%.f:%.f] ", s.agemin,
            s.agemax);
      int n = 1;
      for (int i = 1; i <= nlstate; ++i) {
        // b stays on the first coefficient of origin i while n moves on with each destination.
        // With two live states, one death state and ncovmodel 2, origin 2 has b = 5 and its
        // denominator uses the coefficients starting at p5 and p7.
        const int b = n;
        for (int j = 1; j <= ns; ++j) {
          if (j == i) continue;
          // Scales a probability over stepm months to a year: stepm 1 gives a factor of 12, stepm
          // 24 a factor of 0.5.
          if (g == 2)
            gp.pf(" %f*exp(p%d+p%d*x", 12.0 / s.stepm, n, n + 1);
          else
            gp.pf(" exp(p%d+p%d*x", n, n + 1);
          covariate_terms(gp, cov, codes, n + 2);
          gp.pf(")/(1");
          for (int l = 1; l <= ns - 1; ++l) {
            const int f = b + (l - 1) * cov.terms.ncovmodel;
            gp.pf("+exp(p%d+p%d*x", f, f + 1);
            covariate_terms(gp, cov, codes, f + 2);
            gp.pf(")");
          }
          gp.pf(") t \"p%d%d\" ", i, j);
          // Only the last transition reaches this sum, so it alone has no comma. With nlstate 2
          // and ndeath 1 the limit is 5: 2->3 reaches it, while 1->3 gives 4.
          if (i + j != 2 * nlstate + s.ndeath) gp.pf(",");
          n += cov.terms.ncovmodel;
        }
      }
    }
  }
}

// Does nothing on a file that is not open, which is how a refused name or a failed creation ends
// quietly here. The cd comes first so that relative names in the later commands are resolved from
// dir.
void printinggnuplot(File& gp, const FileNames& names, const Settings& s, const CovTables& cov,
                     const std::string& dir, const nr::Vector& p) {
  if (!gp.is_open()) return;
  write_gnuplot_cd(gp, dir);
  write_prevalence_pictures(gp, names, s, cov);
  write_expectancy_pictures(gp, names, s, cov);
  write_expectancy_by_state_pictures(gp, names, s, cov);
  write_hstep_prevalence_pictures(gp, names, s, cov);
  // The curves are drawn from the parameter values; without a parameter
  // vector there is nothing to draw.
  const int npar = s.nlstate * (s.nstates() - 1) * cov.terms.ncovmodel;
  // p must cover indices 1 to npar, because write_parameter_values reads each of them; a shorter
  // vector leaves out the one-step pictures but keeps the others.
  if (!p.empty() && p.lo() <= 1 && p.hi() >= npar) {
    write_parameter_values(gp, s, cov, p);
    write_one_step_pictures(gp, names, s, cov);
  }
  gp.flush();
}

}  // namespace movra
