/*
 * Turns a combination number h into levels, codes, membership tests and headings by reading h - 1
 * as a mixed-radix number whose digits are the levels. The lookups build on each other: comb_level
 * picks the digit, comb_code maps it through nbcode, and the text and membership functions use
 * that code. The coding must be filled first; an empty nlevels selects plain binary numbering.
 */
#include "data/combinations.h"

#include "base/textio.h"

namespace movra {

namespace {

// The number of levels of effective covariate z.
int levels_of(const CovariateCoding& coding, int z) {
  // z counts from 1 but nlevels from 0; a z past its end counts as two levels.
  const std::size_t at = static_cast<std::size_t>(z - 1);
  return at < coding.nlevels.size() ? coding.nlevels[at] : 2;
}

}  // namespace

int ncombinations(const CovTables& cov) {
  if (cov.terms.cptcovn < 1) return 1;
  if (cov.coding.nlevels.empty()) return 1 << cov.coding.cptcoveff;
  int n = 1;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z) n *= levels_of(cov.coding, z);
  return n;
}

int comb_level(const CovTables& cov, int h, int z) {
  if (cov.coding.nlevels.empty()) return comb_level(h, z);
  int below = 1;  // combinations per level of z: the product of the radices before it
  for (int y = 1; y < z; ++y) below *= levels_of(cov.coding, y);
  // With radices 3 and 2, h=5 gives 1 + 4 % 3 = 2 for z=1 and 1 + (4 / 3) % 2 = 2 for z=2.
  return 1 + ((h - 1) / below) % levels_of(cov.coding, z);
}

int comb_code(const CovTables& cov, int h, int z) {
  return cov.coding.nbcode[cov.coding.Tvaraff[z]][comb_level(cov, h, z)];
}

int effective_index(const CovTables& cov, int c) {
  for (int z = 1; z <= cov.coding.cptcoveff; ++z)
    if (cov.coding.Tvaraff[z] == c) return z;
  return 0;
}

int comb_code_of_covariate(const CovTables& cov, int h, int c) {
  // A dummy row is not an effective covariate itself, so its value is derived from its factor's
  // column by a second call. If h gives the factor code 2, the dummy for code 2 yields 1 and the
  // one for code 1 yields 0.
  if (const FactorDummy* d = dummy_of_row(cov.terms, c); d != nullptr)
    return comb_code_of_covariate(cov, h, d->column) == d->code ? 1 : 0;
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

std::string group_text(const CovTables& cov, int h, const char* eq, const char* sep) {
  std::string out;
  for (int z = 1; z <= cov.coding.cptcoveff; ++z) {
    const int column = cov.coding.Tvaraff[z];
    if (z > 1) out += sep;
    out += covariate_name(cov.terms.labels, column) + eq +
           level_label(cov.terms.labels, column, comb_code(cov, h, z));
  }
  return out;
}

}  // namespace movra
