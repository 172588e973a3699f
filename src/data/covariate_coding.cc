/*
 * Prepares the covariate table and derives from it the levels that number the combinations.
 * Product rows are computed first, then factor dummies, which may enlarge the table while keeping
 * the rows already there. code_covariates then resets the coding, lets tricode collect the codes
 * and choose the effective covariates, and tabulates the levels with fill_codtab. A step that
 * meets bad input reports it and returns an exit status, leaving its output partly filled.
 */
#include "data/covariate_coding.h"

#include <algorithm>
#include <string>

#include "data/combinations.h"

namespace movra {
namespace {

// Name of covariate column c in messages: "V3", or "V1*V2" for a product.
std::string column_name(const Settings& set, const ModelTerms& terms, int c) {
  // Product columns directly follow the data columns: with ncovcol=3, column 4 is q=1 and takes
  // its two factors from Tvard[1].
  const int q = c - set.ncovcol;
  if (q >= 1 && q <= terms.cptcovprod && !terms.Tvard.empty() && q <= terms.Tvard.rhi())
    return spf("V%d*V%d", terms.Tvard[q][1], terms.Tvard[q][2]);
  return spf("V%d", c);
}

// "0:0,1:1,2:2": the codes of column c as the levels= of a names block.
std::string level_list(const nr::IMatrix& nbcode, int c, int ncodes) {
  std::string s;
  for (int l = 1; l <= ncodes; ++l)
    s += spf(l == 1 ? "%d:%d" : ",%d:%d", nbcode[c][l], nbcode[c][l]);
  return s;
}

}  // namespace

Status fill_product_columns(const Settings& set, const ModelTerms& terms, Survey* data, Sink& out) {
  const int nprod = terms.cptcovprod;
  if (nprod <= 0) return Status::ok();
  nr::Matrix& covar = data->covar;
  // The bounds are tested before any write because the loops below index rows 1..ncovcol+nprod and
  // individuals 1..imx directly.
  if (covar.empty() || covar.rlo() > 1 || covar.rhi() < set.ncovcol + nprod || covar.clo() > 1 ||
      covar.chi() < data->imx) {
    // The covariate table was not allocated with covar_last_row() rows: a
    // fault of the program, not of the formula.
    out.alert_and_log("The covariate table has no room for the %d product column(s) of model=%s\n",
                      nprod, set.model.c_str());
    return Status::exit_prompt();
  }
  for (int q = 1; q <= nprod; ++q) {
    const int row = set.ncovcol + q, n = terms.Tvard[q][1], m = terms.Tvard[q][2];
    for (int i = 1; i <= data->imx; ++i) covar[row][i] = covar[m][i] * covar[n][i];
  }
  return Status::ok();
}

Status fill_factor_columns(const Settings& set, const ModelTerms& terms, Survey* data, Sink& out) {
  if (terms.dummies.empty()) return Status::ok();
  nr::Matrix& covar = data->covar;
  // The highest dummy row decides whether the table must grow, since the dummies need not be
  // listed in row order.
  int last = 0;
  for (const FactorDummy& d : terms.dummies) last = std::max(last, d.row);
  if (covar.empty() || covar.rhi() < last) {
    // Room for the dummies: the rows of the data and the products are kept.
    nr::Matrix grown = nr::matrix(0, last, 1, std::max(1, data->imx));
    // Zeroing first gives a defined value to the cells that the copy below does not reach.
    grown.fill(0.0);
    if (!covar.empty())
      for (int r = covar.rlo(); r <= covar.rhi(); ++r)
        for (int i = 1; i <= std::min(data->imx, covar.chi()); ++i) grown[r][i] = covar[r][i];
    // covar is a reference to data->covar, so this replaces the survey's own table; row pointers
    // taken before this point no longer apply.
    covar = std::move(grown);
  }
  // Values are checked before the dummies are computed: an undeclared value equals no declared
  // code, and its dummies would silently come out as 0. The comparison is exact, so 1.5 does not
  // pass for level 1.
  for (const Factor& f : terms.factors) {
    for (int i = 1; i <= data->imx; ++i) {
      const double v = covar[f.column][i];
      const bool known = std::any_of(f.codes.begin(), f.codes.end(),
                                     [v](int code) { return v == static_cast<double>(code); });
      if (known) continue;
      std::string codes;
      for (const int c : f.codes) codes += spf(codes.empty() ? "%d" : " %d", c);
      out.alert_and_log(
          "Error: covariate V%d of individual %ld on line %d of %s is %g, not one of the levels "
          "of the factor V%d (%s)\n",
          f.column, data->num[i], i, set.datafile.c_str(), v, f.column, codes.c_str());
      return Status::exit_prompt();
    }
  }
  // Each dummy is 1 just where the factor's column holds its code: for code 2, the values 0, 1, 2
  // become 0, 0, 1.
  for (const FactorDummy& d : terms.dummies)
    for (int i = 1; i <= data->imx; ++i)
      covar[d.row][i] = covar[d.column][i] == static_cast<double>(d.code) ? 1.0 : 0.0;
  return Status::ok();
}

// Works in two stages: it first records the distinct codes of each model entry, then walks the
// data columns to select the effective covariates. Product and dummy rows must already be filled,
// because an entry may refer to them.
Status tricode(const Settings& set, const Survey& data, const ModelTerms& terms,
               CovariateCoding* coding_out, Sink& out) {
  CovariateCoding& coding = *coding_out;
  // The entry table holds the cptcovn terms followed by two further entries for each product, so
  // two terms with one product need 4 entries.
  const int nentries = terms.cptcovn + 2 * terms.cptcovprod;
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  if (nentries > 0 && (terms.Tvar.empty() || terms.Tvar.hi() < nentries)) {
    out.alert_and_log(
        "Error: the model %s has %d covariate entries but its covariate table holds "
        "fewer\n",
        set.model.c_str(), nentries);
    return Status::exit_prompt();
  }
  // Each column number is used below as a row index into both covar and nbcode, so an invalid one
  // has to stop here.
  for (int j = 1; j <= nentries; ++j)
    if (terms.Tvar[j] < 1 || terms.Tvar[j] > ncols) {
      out.alert_and_log(
          "Error: entry %d of the model %s names the covariate column %d, but the data "
          "have columns 1..%d\n",
          j, set.model.c_str(), terms.Tvar[j], ncols);
      return Status::exit_prompt();
    }

  coding.cptcoveff = 0;
  coding.nlevels.clear();
  coding.ncodemax = nr::ivector(1, std::max(1, nentries));
  coding.ncodemax.fill(0);
  // Levels are stored from index 1, so the kMaxCode + 1 possible codes 0..kMaxCode need indices up
  // to kMaxCode + 1.
  coding.nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  coding.nbcode.fill(0);

  int counts[kMaxCode + 1];
  for (int j = 1; j <= nentries; ++j) {
    const int c = terms.Tvar[j];
    std::fill(counts, counts + kMaxCode + 1, 0);
    for (int i = 1; i <= data.imx; ++i) {
      const double v = data.covar[c][i];
      // The test is written as a negation so that NaN, which fails both comparisons, is rejected
      // too. What passes truncates to 0..kMaxCode and is a valid index into counts.
      if (!(v > -1.0 && v < kMaxCode + 1.0)) {
        out.alert_and_log(
            "Error: covariate %s of individual %ld on line %d of %s is %g: covariate "
            "codes must be whole numbers from 0 to %d\n",
            column_name(set, terms, c).c_str(), data.num[i], i, set.datafile.c_str(), v, kMaxCode);
        return Status::exit_prompt();
      }
      ++counts[static_cast<int>(v)];
    }
    // Scanning the codes upward numbers the observed ones consecutively from level 1: codes 1 and
    // 3 give nbcode[c][1]=1, nbcode[c][2]=3 and a count of 2. nbcode is indexed by column but
    // ncodemax by entry; a column that appears in several entries just gets the same codes again.
    int l = 0;
    for (int code = 0; code <= kMaxCode; ++code)
      if (counts[code] != 0) coding.nbcode[c][++l] = code;
    coding.ncodemax[j] = l;
  }

  // Effective covariates: the data columns named as simple terms.
  if (coding.Tvaraff.empty() || coding.Tvaraff.hi() < std::max(1, set.ncovcol)) {
    coding.Tvaraff = nr::ivector(1, std::max(1, set.ncovcol));
    coding.Tvaraff.fill(0);
  }
  // ncomb is the running product of level counts, kept as a long so the limit can be tested before
  // a factor multiplies it.
  long ncomb = 1;
  // Walking the columns rather than the terms puts the effective covariates in column order and
  // enters each one once: a model naming V3 before V1 still gets V1 as z=1.
  for (int c = 1; c <= set.ncovcol; ++c) {
    if (const Factor* f = factor_of_column(terms, c); f != nullptr) {
      // The levels a factor declares, whether the data show each or not
      // (fill_factor_columns has checked that they show no other).
      if (coding.cptcoveff == kMaxEffective ||
          ncomb * static_cast<long>(f->codes.size()) > (1L << kMaxEffective)) {
        out.alert_and_log(
            "Error: the covariates of the model %s have more than %ld combinations; results "
            "are split by every combination of them\n",
            set.model.c_str(), 1L << kMaxEffective);
        return Status::exit_prompt();
      }
      // The declared codes replace the observed ones, in declared order. If levels 0, 1, 2 are
      // declared and the data show just 0 and 2, the first stage stored 0, 2 and this stores 0, 1,
      // 2, so the level numbers agree with nlevels.
      for (std::size_t l = 0; l < f->codes.size(); ++l)
        coding.nbcode[c][static_cast<int>(l) + 1] = f->codes[l];
      ncomb *= static_cast<long>(f->codes.size());
      coding.nlevels.push_back(static_cast<int>(f->codes.size()));
      coding.Tvaraff[++coding.cptcoveff] = c;
      continue;
    }
    bool named = false;
    for (int k = 1; k <= terms.cptcovn && !named; ++k) named = terms.Tvar[k] == c;
    if (!named) continue;
    // Entries naming the same column have the same count, so it does not matter which of them
    // supplies it. With no individuals the count is 0 and the check below refuses the model.
    int ncodes = 0;
    for (int k = 1; k <= terms.cptcovn; ++k)
      if (terms.Tvar[k] == c) ncodes = coding.ncodemax[k];
    if (ncodes != 2) {
      std::string codes;
      for (int l = 1; l <= ncodes; ++l) codes += spf(l == 1 ? "%d" : " %d", coding.nbcode[c][l]);
      out.alert_and_log(
          "Error: covariate V%d of the model %s takes %d distinct code(s) in %s (%s): "
          "each covariate named in the model must take exactly two codes\n",
          c, set.model.c_str(), ncodes, set.datafile.c_str(), codes.c_str());
      if (ncodes > 2)
        out.alert_and_log(
            "A covariate of more levels enters the model as a factor: declare it in the names "
            "block of the parameter file, as in covariate=V%d levels=%s factor\n",
            c, level_list(coding.nbcode, c, ncodes).c_str());
      return Status::exit_prompt();
    }
    if (coding.cptcoveff == kMaxEffective) {
      out.alert_and_log(
          "Error: the model %s names more than %d covariates of the data; results are "
          "split by every combination of them (2^%d at most)\n",
          set.model.c_str(), kMaxEffective, kMaxEffective);
      return Status::exit_prompt();
    }
    // Later factors in the column order are tested against this product, so two-level covariates
    // must enter it as well.
    ncomb *= 2;
    coding.nlevels.push_back(2);
    coding.Tvaraff[++coding.cptcoveff] = c;
  }
  // Without factors every covariate has two levels: the combinations are
  // numbered by bits, as they always were.
  if (terms.factors.empty()) coding.nlevels.clear();
  return Status::ok();
}

// Stores the level of each effective covariate in each combination, using the same functions as
// the result writers so that the table and the direct lookups cannot disagree. It reads cptcoveff
// and nlevels, which must be final by then.
void fill_codtab(CovariateCoding* coding) {
  CovTables cov;  // the levels of the coding alone, as combinations.h reads them
  // ncombinations returns 1 at once when cptcovn is below 1, so a positive count is needed for it
  // to look at the coding. With cptcoveff=0 the answer is still 1, from 1 << 0.
  cov.terms.cptcovn = 1;
  cov.coding.cptcoveff = coding->cptcoveff;
  cov.coding.nlevels = coding->nlevels;
  const int m = ncombinations(cov);
  // At least one column is allocated, so without effective covariates the table is a single cell,
  // codtab[1][1] = 0.
  const int nz = std::max(1, coding->cptcoveff);
  coding->codtab = nr::imatrix(1, m, 1, nz);
  for (int h = 1; h <= m; ++h)
    for (int z = 1; z <= nz; ++z)
      coding->codtab[h][z] = z <= coding->cptcoveff ? comb_level(cov, h, z) : 0;
}

Status code_covariates(const Settings& set, const Survey& data, const ModelTerms& terms,
                       CovariateCoding* coding, Sink& out) {
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  // These defaults are what remains when the model has no simple term, as tricode is then skipped.
  // They also clear any coding left from an earlier call.
  coding->nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  coding->nbcode.fill(0);
  coding->ncodemax = nr::ivector(1, std::max(1, terms.cptcovn + 2 * terms.cptcovprod));
  coding->ncodemax.fill(0);
  coding->ncodemax[1] = 1;
  coding->cptcoveff = 0;
  coding->nlevels.clear();
  if (terms.cptcovn > 0) {
    const Status st = tricode(set, data, terms, coding, out);
    if (!st.is_ok()) return st;
  }
  // This comes after tricode because the table takes its dimensions from the effective covariates
  // found there; after a failure it is not built.
  fill_codtab(coding);
  return Status::ok();
}

}  // namespace movra
