// Small records shared by the report tests: names of a run of 'run1.par',
// settings of two live states and one death, covariate tables without
// covariates or with two binary ones, and an in-memory file.
#ifndef MOVRA_TESTS_REPORT_REPORT_FIXTURES_H_
#define MOVRA_TESTS_REPORT_REPORT_FIXTURES_H_

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../support/mem_file.h"
#include "base/textio.h"
#include "config/covariates.h"
#include "config/file_names.h"
#include "config/settings.h"

namespace movra::testing_report {

using testsupport::MemFile;

inline FileNames run1_names() {
  FileNames n;
  split_names("run1.par", "/data", &n);
  return n;
}

// The settings of a run with 2 live states, 1 death, stepm 1, no covariate.
inline Settings two_state_settings() {
  Settings s;
  s.title = "Example survey";
  s.datafile = "data1.txt";
  s.lastobs = 100;
  s.firstpass = 1;
  s.lastpass = 4;
  s.stepm = 1;
  s.nlstate = 2;
  s.ndeath = 1;
  s.maxwav = 4;
  s.mle = 1;
  s.use_weights = 0;
  s.model = ".";
  s.agemin = 70;
  s.agemax = 100;
  s.bage = 50;
  s.fage = 100;
  s.estepm = 12;
  s.begin_prev = {1, 1, 1984};
  s.end_prev = {1, 6, 1988};
  return s;
}

inline CovTables no_covariates() {
  CovTables cov;
  cov.coding.ncodemax = nr::ivector(1, 8);
  cov.coding.ncodemax.fill(0);
  cov.coding.ncodemax[1] = 1;
  return cov;
}

// Model V1+V2 with both covariates coded 0/1 (ncovmodel 4), or with
// `age_on_second` the model V1+V2*age.
inline CovTables two_binary_covariates(bool age_on_second = false) {
  CovTables cov;
  cov.terms.cptcovn = 2;
  cov.terms.ncovmodel = 4;
  cov.terms.Tvar = nr::ivector(1, 15);
  cov.terms.Tvar.fill(0);
  cov.terms.Tvar[1] = 1;
  cov.terms.Tvar[2] = 2;
  cov.terms.Tage = nr::ivector(1, 15);
  cov.terms.Tage.fill(0);
  if (age_on_second) {
    cov.terms.cptcovage = 1;
    cov.terms.Tage[1] = 2;
  }
  cov.coding.Tvaraff = nr::ivector(1, 15);
  cov.coding.Tvaraff.fill(0);
  cov.coding.Tvaraff[1] = 1;
  cov.coding.Tvaraff[2] = 2;
  cov.coding.cptcoveff = 2;
  cov.coding.ncodemax = nr::ivector(1, 8);
  cov.coding.ncodemax.fill(0);
  cov.coding.ncodemax[1] = cov.coding.ncodemax[2] = 2;
  cov.coding.nbcode = nr::imatrix(0, 8, 0, 8);
  for (int c = 0; c <= 8; ++c)
    for (int l = 0; l <= 8; ++l) cov.coding.nbcode[c][l] = 0;
  cov.coding.nbcode[1][1] = 0;
  cov.coding.nbcode[1][2] = 1;
  cov.coding.nbcode[2][1] = 0;
  cov.coding.nbcode[2][2] = 1;
  cov.coding.codtab = nr::imatrix(1, 100, 1, 10);
  for (int h = 1; h <= 4; ++h)
    for (int z = 1; z <= 2; ++z) cov.coding.codtab[h][z] = 1 + (((h - 1) >> (z - 1)) & 1);
  return cov;
}

// Number of times `needle` occurs in `hay`.
inline int count(const std::string& hay, const std::string& needle) {
  int n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos;
       at = hay.find(needle, at + needle.size()))
    ++n;
  return n;
}

}  // namespace movra::testing_report

#endif  // MOVRA_TESTS_REPORT_REPORT_FIXTURES_H_
