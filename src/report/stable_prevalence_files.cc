/*
 * Writes three result tables: the stable prevalence, the h-step transition probabilities, and the
 * stable prevalence with its standard deviations. Each has a function that formats the table into
 * an open file, and a second one that creates the file, announces it, calls the first and returns
 * the status of close_result. When the file cannot be created, the first two end through the exit
 * prompt, while the variance table returns the failure status. Blocks are stored by combination
 * from 0, and headings number them from 1.
 */
#include "report/stable_prevalence_files.h"

#include <cmath>
#include <cstddef>

#include "data/combinations.h"

namespace movra {

// The column heading is written once at the top, so the combinations below it are told apart by
// their own heading lines and by the covariate columns in each row.
void write_stable_prevalence(File& f, const StablePrevalenceTable& t, const CovTables& cov,
                             Sink& out) {
  const int nlstate = t.nlstate;
  f.pf("#Stable prevalence \n");
  f.pf("#Age ");
  for (int i = 1; i <= nlstate; ++i) f.pf("%d-%d ", i, i);
  f.pf("\n");
  for (std::size_t b = 0; b < t.blocks.size(); ++b) {
    const int k = static_cast<int>(b) + 1;
    const std::string pairs = heading_pairs(cov, k, " V%d=%d ");
    f.pf("\n#******%s******\n", pairs.c_str());
    out.progress_and_log("\n#******%s******\n", pairs.c_str());
    // The same pairs as bare numbers, built once and repeated in every row, so that a row can be
    // read without its heading. Variable 1 at 0 and variable 2 at 1 give "1 0 2 1 ".
    const std::string cols = heading_pairs(cov, k, "%d %d ");
    for (const StablePrevalenceRow& row : t.blocks[b]) {
      f.pf("%.0f ", row.age);
      f.pf("%s", cols.c_str());
      for (int i = 1; i <= nlstate; ++i) f.pf(" %.5f", row.pl[i]);
      f.pf("\n");
    }
  }
}

Status write_stable_prevalence_file(const std::string& fileres, const StablePrevalenceTable& t,
                                    const CovTables& cov, Sink& out) {
  const std::string name = "pl" + fileres;
  File f(name, "w");
  if (!f.is_open()) {
    out.alert("Problem with stable prevalence resultfile: %s\n", name.c_str());
    return Status::exit_prompt();
  }
  out.progress_and_log("Computing stable prevalence: result on file '%s' \n", name.c_str());
  write_stable_prevalence(f, t, cov, out);
  return close_result(f, out);
}

// Each block holds one starting age x and is written as its own small table, with its column line
// repeated above it and a blank line after it.
void write_hstep_probabilities(File& f, const HstepTable& t, const CovTables& cov) {
  const int nlstate = t.nlstate;
  const int ns = t.ns;
  f.pf("#****** h Pij x Probability to be in state j at age x+h being in i at x ");
  for (std::size_t c = 0; c < t.combinations.size(); ++c) {
    const int k = static_cast<int>(c) + 1;
    f.pf("\n#****** %s******\n", heading_pairs(cov, k, "V%d=%d ").c_str());
    for (const HstepBlock& b : t.combinations[c]) {
      f.pf("# Cov Agex agex+h hpijx with i,j=");
      for (int i = 1; i <= nlstate; ++i)
        for (int j = 1; j <= ns; ++j) f.pf(" %1d-%1d", i, j);
      f.pf("\n");
      // nh is included, so a block has nh + 1 rows, beginning with step 0.
      for (int h = 0; h <= b.nh; ++h) {
        // The first column is the combination number, not a covariate value. Both ages are printed
        // without decimals.
        f.pf("%d %3.f %3.f", k, b.x, b.age[h]);
        for (int i = 1; i <= nlstate; ++i)
          for (int j = 1; j <= ns; ++j) f.pf(" %.5f", b.p[i][j][h]);
        f.pf("\n");
      }
      f.pf("\n");
    }
  }
}

Status write_hstep_probability_file(const std::string& fileres, const HstepTable& t,
                                    const CovTables& cov, Sink& out) {
  const std::string name = "pij" + fileres;
  File f(name, "w");
  if (!f.is_open()) {
    out.alert("Problem with Pij resultfile: %s\n", name.c_str());
    return Status::exit_prompt();
  }
  out.progress_and_log("Computing pij: result on file '%s' \n", name.c_str());
  write_hstep_probabilities(f, t, cov);
  return close_result(f, out);
}

// Nothing is written ahead of the blocks: the title and the column line are repeated under each
// combination's heading.
void write_stable_prevalence_variance(File& f, const StablePrevalenceVarianceTable& t,
                                      const CovTables& cov) {
  const int nlstate = t.nlstate;
  for (std::size_t b = 0; b < t.blocks.size(); ++b) {
    const int k = static_cast<int>(b) + 1;
    f.pf("\n#****** %s******\n", heading_pairs(cov, k, "V%d=%d ").c_str());
    f.pf("# Standard deviation of stable prevalences \n");
    f.pf("# Age");
    for (int i = 1; i <= nlstate; ++i) f.pf(" %1d-%1d", i, i);
    f.pf("\n");
    for (const StablePrevalenceVarianceRow& row : t.blocks[b]) {
      f.pf("%.0f ", row.age);
      // The table stores variances, and the root is taken only here. A variance of 0.0004 is
      // printed as (0.02000).
      for (int i = 1; i <= nlstate; ++i) f.pf(" %.5f (%.5f)", row.pl[i], std::sqrt(row.var[i]));
      f.pf("\n");
    }
  }
}

Status write_stable_prevalence_variance_file(const std::string& fileres,
                                             const StablePrevalenceVarianceTable& t,
                                             const CovTables& cov, Sink& out) {
  const std::string name = "vpl" + fileres;
  File f(name, "w");
  if (!f.is_open()) {
    out.alert("Problem with variance of stable prevalence  resultfile: %s\n", name.c_str());
    return Status::exit(ExitStatus::kFailure);
  }
  // This message goes through progress, whereas the other two tables announce their file with
  // progress_and_log.
  out.progress("Computing Variance-covariance of stable prevalence: file '%s' \n", name.c_str());
  write_stable_prevalence_variance(f, t, cov);
  return close_result(f, out);
}

}  // namespace movra
