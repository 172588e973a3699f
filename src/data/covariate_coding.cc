#include "data/covariate_coding.h"

#include <algorithm>
#include <string>

#include "data/combinations.h"

namespace movra {
namespace {

// Name of covariate column c in messages: "V3", or "V1*V2" for a product.
std::string column_name(const Settings& set, const CovTables& cov, int c) {
  const int q = c - set.ncovcol;
  if (q >= 1 && q <= cov.cptcovprod && !cov.Tvard.empty() && q <= cov.Tvard.rhi())
    return spf("V%d*V%d", cov.Tvard[q][1], cov.Tvard[q][2]);
  return spf("V%d", c);
}

}  // namespace

Status fill_product_columns(const Settings& set, const CovTables& cov, Survey* data, Sink& out) {
  const int nprod = cov.cptcovprod;
  if (nprod <= 0) return Status::ok();
  nr::Matrix& covar = data->covar;
  if (covar.empty() || covar.rlo() > 1 || covar.rhi() < set.ncovcol + nprod || covar.clo() > 1 ||
      covar.chi() < set.lastobs) {
    // The covariate table was not allocated with covar_last_row() rows: a
    // fault of the program, not of the formula.
    out.both("The covariate table has no room for the %d product column(s) of model=%s\n", nprod,
             set.model.c_str());
    return Status::exit_prompt();
  }
  for (int q = 1; q <= nprod; ++q) {
    const int row = set.ncovcol + q, n = cov.Tvard[q][1], m = cov.Tvard[q][2];
    for (int i = 1; i <= set.lastobs; ++i) covar[row][i] = covar[m][i] * covar[n][i];
  }
  return Status::ok();
}

Status tricode(const Settings& set, const Survey& data, CovTables* cov_out, Sink& out) {
  CovTables& cov = *cov_out;
  const int nentries = cov.cptcovn + 2 * cov.cptcovprod;
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  if (nentries > 0 && (cov.Tvar.empty() || cov.Tvar.hi() < nentries)) {
    out.both(
        "Error: the model %s has %d covariate entries but its covariate table holds "
        "fewer\n",
        set.model.c_str(), nentries);
    return Status::exit_prompt();
  }
  for (int j = 1; j <= nentries; ++j)
    if (cov.Tvar[j] < 1 || cov.Tvar[j] > ncols) {
      out.both(
          "Error: entry %d of the model %s names the covariate column %d, but the data "
          "have columns 1..%d\n",
          j, set.model.c_str(), cov.Tvar[j], ncols);
      return Status::exit_prompt();
    }

  cov.cptcoveff = 0;
  cov.ncodemax = nr::ivector(1, std::max(1, nentries));
  cov.ncodemax.fill(0);
  cov.nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  cov.nbcode.fill(0);

  int counts[kMaxCode + 1];
  for (int j = 1; j <= nentries; ++j) {
    const int c = cov.Tvar[j];
    std::fill(counts, counts + kMaxCode + 1, 0);
    for (int i = 1; i <= data.imx; ++i) {
      const double v = data.covar[c][i];
      if (!(v > -1.0 && v < kMaxCode + 1.0)) {
        out.both(
            "Error: covariate %s of individual %ld on line %d of %s is %g: covariate "
            "codes must be whole numbers from 0 to %d\n",
            column_name(set, cov, c).c_str(), data.num[i], i, set.datafile.c_str(), v, kMaxCode);
        return Status::exit_prompt();
      }
      ++counts[static_cast<int>(v)];
    }
    int l = 0;
    for (int code = 0; code <= kMaxCode; ++code)
      if (counts[code] != 0) cov.nbcode[c][++l] = code;
    cov.ncodemax[j] = l;
  }

  // Effective covariates: the data columns named as simple terms.
  if (cov.Tvaraff.empty() || cov.Tvaraff.hi() < std::max(1, set.ncovcol)) {
    cov.Tvaraff = nr::ivector(1, std::max(1, set.ncovcol));
    cov.Tvaraff.fill(0);
  }
  for (int c = 1; c <= set.ncovcol; ++c) {
    bool named = false;
    for (int k = 1; k <= cov.cptcovn && !named; ++k) named = cov.Tvar[k] == c;
    if (!named) continue;
    int ncodes = 0;
    for (int k = 1; k <= cov.cptcovn; ++k)
      if (cov.Tvar[k] == c) ncodes = cov.ncodemax[k];
    if (ncodes != 2) {
      std::string codes;
      for (int l = 1; l <= ncodes; ++l) codes += spf(l == 1 ? "%d" : " %d", cov.nbcode[c][l]);
      out.both(
          "Error: covariate V%d of the model %s takes %d distinct code(s) in %s (%s): "
          "each covariate named in the model must take exactly two codes\n",
          c, set.model.c_str(), ncodes, set.datafile.c_str(), codes.c_str());
      return Status::exit_prompt();
    }
    if (cov.cptcoveff == kMaxEffective) {
      out.both(
          "Error: the model %s names more than %d covariates of the data; results are "
          "split by every combination of them (2^%d at most)\n",
          set.model.c_str(), kMaxEffective, kMaxEffective);
      return Status::exit_prompt();
    }
    cov.Tvaraff[++cov.cptcoveff] = c;
  }
  return Status::ok();
}

void fill_codtab(CovTables* cov) {
  const int m = ncombinations(*cov);
  const int nz = std::max(1, cov->cptcoveff);
  cov->codtab = nr::imatrix(1, m, 1, nz);
  for (int h = 1; h <= m; ++h)
    for (int z = 1; z <= nz; ++z) cov->codtab[h][z] = z <= cov->cptcoveff ? comb_level(h, z) : 0;
}

Status code_covariates(const Settings& set, const Survey& data, CovTables* cov, Sink& out) {
  const int ncols = data.covar.empty() ? 0 : data.covar.rhi();
  cov->nbcode = nr::imatrix(0, std::max(0, ncols), 0, kMaxCode + 1);
  cov->nbcode.fill(0);
  cov->ncodemax = nr::ivector(1, std::max(1, cov->cptcovn + 2 * cov->cptcovprod));
  cov->ncodemax.fill(0);
  cov->ncodemax[1] = 1;
  cov->cptcoveff = 0;
  if (cov->cptcovn > 0) {
    const Status st = tricode(set, data, cov, out);
    if (!st.is_ok()) return st;
  }
  fill_codtab(cov);
  return Status::ok();
}

}  // namespace movra
