#include "data/combinations.h"

#include "base/textio.h"

namespace movra {

int ncombinations(const CovTables& cov) {
  if (cov.terms.cptcovn < 1) return 1;
  return 1 << cov.coding.cptcoveff;
}

int comb_code(const CovTables& cov, int h, int z) {
  return cov.coding.nbcode[cov.coding.Tvaraff[z]][comb_level(h, z)];
}

int effective_index(const CovTables& cov, int c) {
  for (int z = 1; z <= cov.coding.cptcoveff; ++z)
    if (cov.coding.Tvaraff[z] == c) return z;
  return 0;
}

int comb_code_of_covariate(const CovTables& cov, int h, int c) {
  const int z = effective_index(cov, c);
  return z == 0 ? 0 : comb_code(cov, h, z);
}

bool in_combination(const CovTables& cov, const Survey& data, int i, int h) {
  if (cov.terms.cptcovn <= 0) return true;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z)
    if (data.covar[cov.coding.Tvaraff[z]][i] != static_cast<double>(comb_code(cov, h, z)))
      return false;
  return true;
}

std::string heading_pairs(const CovTables& cov, int h, const char* pair_fmt) {
  std::string out;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z)
    out += spf(pair_fmt, cov.coding.Tvaraff[z], comb_code(cov, h, z));
  return out;
}

}  // namespace movra
