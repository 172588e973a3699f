/*
 * Reads a block of true transition parameters into a flat vector, derives starting values from the
 * true parameters and prints a complete parameter file. The loops over transitions take i from 1
 * to nlstate and j from 1 to ns without j == i, and param_index(...) - 1 gives the 0-based place
 * of a transition's first coefficient, so reader, starting values and writer agree on the layout.
 * The writer also needs the summary of the finished survey, from which it takes ages and dates.
 * Reader and writer report failure by returning false with a message in err.
 */
#include "sim/param_file.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/textio.h"
#include "config/parameters.h"

namespace movra::sim {

std::string shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

bool read_truth_block(const std::string& path, int nlstate, int ndeath, int ncovmodel,
                      const std::string& model, std::vector<double>* p, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot open the true-parameter file '" + path + "'";
    return false;
  }
  const int ns = nlstate + ndeath;
  // Staying in i has no line of its own, so each live state has ns - 1 lines: nlstate=2 and
  // ndeath=1 give 2 * 2 = 4, labelled 12, 13, 21 and 23.
  const int nlines = nlstate * (ns - 1);
  p->assign(static_cast<std::size_t>(nlines * ncovmodel), 0.0);
  int i = 1, j = 2;  // the first transition is 1 -> 2
  int got = 0, lineno = 0;
  bool header = false;
  std::string line;
  while (std::getline(in, line)) {
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t") == std::string::npos)
      continue;
    const std::string where = path + ":" + std::to_string(lineno) + ": ";
    std::istringstream words(line);
    std::string label, word;
    words >> label;
    // A whole parameter file: its header lines (key=value words) come before
    // the block, and its other blocks and lines after it are not read.
    if (got == 0 && label.find('=') != std::string::npos) {
      header = true;
      // The keys that decide what the numbers mean must agree with the run.
      const std::string want[] = {"stepm=1", "nlstate=" + std::to_string(nlstate),
                                  "ndeath=" + std::to_string(ndeath), "model=" + model};
      // Starts with the label already read. The w.clear() is needed because >> leaves the string
      // as it was once the line has run out, and an empty string is what ends the loop.
      for (std::string w = label; !w.empty(); w.clear(), words >> w) {
        for (const std::string& x : want) {
          const std::string key = x.substr(0, x.find('=') + 1);
          if (w.rfind(key, 0) == 0 && w != x) {
            *err = where + w + " in the header, but the simulation needs " + x +
                   (key == "stepm=" ? " (it moves by one-month steps)" : "");
            return false;
          }
        }
      }
      continue;
    }
    if (got == nlines && header) break;
    if (got == nlines) {
      *err = where + "expected " + std::to_string(nlines) +
             " parameter lines (nlstate=" + std::to_string(nlstate) +
             ", ndeath=" + std::to_string(ndeath) + "), found more";
      return false;
    }
    const std::string expected = std::to_string(i) + std::to_string(j);
    if (label != expected) {
      *err = where + "expected label " + expected + ", found '" + label + "'";
      return false;
    }
    int k = 0;
    const int k0 = param_index(i, j, 1, ns, ncovmodel) - 1;
    while (words >> word) {
      char* end = nullptr;
      const double v = std::strtod(word.c_str(), &end);
      // strtod stops at the first character it cannot use, so 1.5x leaves end short of the word's
      // end; it also accepts inf and nan, which isfinite refuses.
      if (end != word.c_str() + word.size() || !std::isfinite(v)) {
        *err = where + "'" + word + "' after label " + label + " is not a number";
        return false;
      }
      // Surplus numbers are counted but not stored, so they cannot spill into the next transition
      // and the message below gives the full count.
      if (k < ncovmodel) (*p)[static_cast<std::size_t>(k0 + k)] = v;
      ++k;
    }
    if (k != ncovmodel) {
      *err = where + "expected " + std::to_string(ncovmodel) + " numbers after label " + label +
             ", found " + std::to_string(k);
      return false;
    }
    ++got;
    // Next transition in parameter order.
    do {
      // With ns=3 the pairs run 12, 13, 21, 23: after 13, j wraps to 1 and i becomes 2; after 21,
      // j=2 equals i and is passed over.
      if (++j > ns) {
        j = 1;
        ++i;
      }
    } while (j == i);
  }
  if (got != nlines) {
    *err = path + ": expected " + std::to_string(nlines) +
           " parameter lines (nlstate=" + std::to_string(nlstate) +
           ", ndeath=" + std::to_string(ndeath) + "), found " + std::to_string(got);
    return false;
  }
  return true;
}

std::vector<double> starting_values(const SimSetup& setup, int stepm) {
  const int ns = setup.dims.nstates(), nc = setup.dims.ncovmodel;
  std::vector<double> p(setup.truth.size(), 0.0);
  for (int i = 1; i <= setup.dims.nlstate; ++i) {
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      const int k0 = param_index(i, j, 1, ns, nc) - 1;
      const double a = setup.truth[k0], b = setup.truth[k0 + 1];
      // For small probabilities a step of stepm months has about stepm times
      // the odds of a month; then the line is tilted by 10 % around age 75
      // and raised by 0.3.
      const double a0 = a + std::log(static_cast<double>(stepm)) + 0.1 * b * 75.0 + 0.3;
      // Adding 0.1 * b * 75 makes up for the slope cut to 0.9 * b, so at age 75 the line differs
      // from the truth by log(stepm) + 0.3. With a=-12.7, b=0.09 and stepm=1 this gives -11.725
      // and 0.081, hence -5.65 at 75 against -5.95.
      p[k0] = std::round(a0 * 1e4) / 1e4;
      p[k0 + 1] = std::round(0.9 * b * 1e6) / 1e6;
    }
  }
  return p;
}

bool write_parameter_file(const ParFile& pf, const SimSetup& setup, const SurveySummary& sum,
                          const std::vector<double>& p, std::string* err) {
  const SimOptions& o = setup.opt;
  const int nl = o.nlstate, ns = setup.dims.nstates(), nc = setup.dims.ncovmodel;
  File f(pf.path, "w");
  if (!f.is_open()) {
    *err = "cannot create '" + pf.path + "'";
    return false;
  }
  for (const std::string& c : pf.comments) f.pf("#%s\n", c.c_str());
  f.pf("title=%s datafile=%s lastobs=%ld firstpass=1 lastpass=%d\n", o.title.c_str(),
       pf.datafile.c_str(), o.n, o.waves);
  f.pf("ftol=1e-08 stepm=%d ncovcol=%d nlstate=%d ndeath=%d maxwav=%d mle=%d weight=%d model=%s\n",
       pf.stepm, o.ncov, nl, o.ndeath, o.waves, pf.mle, o.max_weight > 0 ? 1 : 0,
       setup.model.text.c_str());

  f.pf("# Parameters nlstate*nlstate*ncov a12*1 + b12 * age + ...\n");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      f.pf("%d%d", i, j);
      const int k0 = param_index(i, j, 1, ns, nc) - 1;
      for (int c = 0; c < nc; ++c) f.pf(" %s", shortest(p[k0 + c]).c_str());
      f.pf("\n");
    }
  f.pf("# Scales (for hessian or gradient estimation)\n");
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      f.pf("%d%d", i, j);
      for (int c = 1; c <= nc; ++c) f.pf(" 1e-04");
      f.pf("\n");
    }
  f.pf("# Covariance matrix\n");
  // r runs on across the transitions, so row r holds r zeros, diagonal included; 4 transitions
  // with nc=2 make 8 rows.
  int r = 0;
  for (int i = 1; i <= nl; ++i)
    for (int j = 1; j <= ns; ++j) {
      if (j == i) continue;
      for (int k = 1; k <= nc; ++k) {
        ++r;
        f.pf("%d%d%d", i, j, k);
        for (int c = 1; c <= r; ++c) f.pf(" 0.");
        f.pf("\n");
      }
    }

  // Trailing lines fitted to the data: the ages of the live interviews, a
  // prevalence period from the first day of the first interview month to
  // the first day of the second month after the last interview (an
  // interview in month m of year y is dated y + m/12), no forecast.
  const int agemin = sum.min_age_months / 12;
  // The lower age rounds down and the upper one up, so that whole years enclose the live
  // interviews: 605 months give 50, 1141 give 96.
  const int agemax = (sum.max_age_months + 11) / 12;
  // Smallest multiple of stepm that is at least 12 months: 12 for stepm=1, 15 for 5, 24 for 24.
  const int estepm = ((12 + pf.stepm - 1) / pf.stepm) * pf.stepm;
  // Month indexes are 12 * year + month - 1. A last interview in December 1996 is 23963, so end is
  // 23965 and prints as 1/2/1997; `after` is then 1998.
  const int beg = sum.first_month, end = sum.last_month + 2;
  const int after = end / 12 + 1;
  f.pf(
      "# agemin agemax: ages of the stable prevalence; bage fage: ages of the expectancies; "
      "estepm: their step in months\n");
  f.pf("agemin=%d agemax=%d bage=%d fage=%d estepm=%d\n", agemin, agemax, agemin, agemax, estepm);
  f.pf("# Period of the observed prevalence (day/month/year), spanning every interview\n");
  f.pf("begin-prev-date=1/%d/%d end-prev-date=1/%d/%d mov_average=0\n", beg % 12 + 1, beg / 12,
       end % 12 + 1, end / 12);
  f.pf("pop_based=0\n");
  f.pf("prevforecast=0 starting-proj-date=1/1/%d final-proj-date=1/1/%d mobil_average=0\n", after,
       after + 10);
  f.pf("popforecast=0 popfile=none popfiledate=1/1/%d last-popfiledate=1/1/%d\n", after,
       after + 10);
  // The factor is declared in a names block, so that Movra dummy-codes it.
  if (o.factor > 0) {
    f.pf("covariate=V%d name=group levels=", o.factor);
    for (std::size_t l = 0; l < o.factor_share.size(); ++l)
      f.pf("%s%zu:level%zu", l == 0 ? "" : ",", l, l);
    f.pf(" factor reference=0\n");
  }
  // The results of the pf calls are not looked at, so a write failure is noticed here and success
  // must wait for the close.
  if (!f.close()) {
    *err = "writing '" + pf.path + "' failed";
    return false;
  }
  return true;
}

}  // namespace movra::sim
