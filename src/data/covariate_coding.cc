#include "data/covariate_coding.h"

#include <algorithm>
#include <string>

#include "data/combinations.h"

namespace movra {
namespace {

// Name of covariate column c in messages: "V3", or "V1*V2" for a product.
std::string column_name(const Settings& set, const ModelTerms& terms, int c) {
  const int q = c - set.ncovcol;
  if (q >= 1 && q <= terms.cptcovprod && !terms.Tvard.empty() && q <= terms.Tvard.rhi())
    return spf("V%d*V%d", terms.Tvard[q][1], terms.Tvard[q][2]);
  return spf("V%d", c);
}

}  // namespace

Status fill_product_columns(const Settings& set, const ModelTerms& terms, Survey* data, Sink& out) {
  const int nprod = terms.cptcovprod;
  if (nprod <= 0) return Status::ok();
  nr::Matrix& covar = data->covar;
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

Status tricode(const Settings& set, const Survey& data, const ModelTerms& terms,
               CovariateCoding* coding_out, Sink& out) {
  CovariateCoding& coding = *coding_out;
  const int nentries = terms.cptcovn + 2 * terms.cptcovprod;
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  if (nentries > 0 && (terms.Tvar.empty() || terms.Tvar.hi() < nentries)) {
    out.alert_and_log(
        "Error: the model %s has %d covariate entries but its covariate table holds "
        "fewer\n",
        set.model.c_str(), nentries);
    return Status::exit_prompt();
  }
  for (int j = 1; j <= nentries; ++j)
    if (terms.Tvar[j] < 1 || terms.Tvar[j] > ncols) {
      out.alert_and_log(
          "Error: entry %d of the model %s names the covariate column %d, but the data "
          "have columns 1..%d\n",
          j, set.model.c_str(), terms.Tvar[j], ncols);
      return Status::exit_prompt();
    }

  coding.cptcoveff = 0;
  coding.ncodemax = nr::ivector(1, std::max(1, nentries));
  coding.ncodemax.fill(0);
  coding.nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  coding.nbcode.fill(0);

  int counts[kMaxCode + 1];
  for (int j = 1; j <= nentries; ++j) {
    const int c = terms.Tvar[j];
    std::fill(counts, counts + kMaxCode + 1, 0);
    for (int i = 1; i <= data.imx; ++i) {
      const double v = data.covar[c][i];
      if (!(v > -1.0 && v < kMaxCode + 1.0)) {
        out.alert_and_log(
            "Error: covariate %s of individual %ld on line %d of %s is %g: covariate "
            "codes must be whole numbers from 0 to %d\n",
            column_name(set, terms, c).c_str(), data.num[i], i, set.datafile.c_str(), v, kMaxCode);
        return Status::exit_prompt();
      }
      ++counts[static_cast<int>(v)];
    }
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
  for (int c = 1; c <= set.ncovcol; ++c) {
    bool named = false;
    for (int k = 1; k <= terms.cptcovn && !named; ++k) named = terms.Tvar[k] == c;
    if (!named) continue;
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
      return Status::exit_prompt();
    }
    if (coding.cptcoveff == kMaxEffective) {
      out.alert_and_log(
          "Error: the model %s names more than %d covariates of the data; results are "
          "split by every combination of them (2^%d at most)\n",
          set.model.c_str(), kMaxEffective, kMaxEffective);
      return Status::exit_prompt();
    }
    coding.Tvaraff[++coding.cptcoveff] = c;
  }
  return Status::ok();
}

void fill_codtab(CovariateCoding* coding) {
  const int m = 1 << coding->cptcoveff;
  const int nz = std::max(1, coding->cptcoveff);
  coding->codtab = nr::imatrix(1, m, 1, nz);
  for (int h = 1; h <= m; ++h)
    for (int z = 1; z <= nz; ++z)
      coding->codtab[h][z] = z <= coding->cptcoveff ? comb_level(h, z) : 0;
}

Status code_covariates(const Settings& set, const Survey& data, const ModelTerms& terms,
                       CovariateCoding* coding, Sink& out) {
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  coding->nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  coding->nbcode.fill(0);
  coding->ncodemax = nr::ivector(1, std::max(1, terms.cptcovn + 2 * terms.cptcovprod));
  coding->ncodemax.fill(0);
  coding->ncodemax[1] = 1;
  coding->cptcoveff = 0;
  if (terms.cptcovn > 0) {
    const Status st = tricode(set, data, terms, coding, out);
    if (!st.is_ok()) return st;
  }
  fill_codtab(coding);
  return Status::ok();
}

}  // namespace movra
