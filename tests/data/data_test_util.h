// Helpers shared by the data tests: a scratch directory, data files written
// into it and surveys built by hand. The console and the log are captured
// with testsupport::MemSink.
#ifndef MOVRA_TESTS_DATA_DATA_TEST_UTIL_H_
#define MOVRA_TESTS_DATA_DATA_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/mem_sink.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra::testing_data {

using testsupport::MemSink;

// A scratch directory removed at the end of the test.
class ScratchDir {
 public:
  ScratchDir() {
    char tmpl[] = "/tmp/movra-data-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) dir_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Writes `text` into the file `name` of the directory; returns its path.
  std::string write(const std::string& name, const std::string& text) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

 private:
  std::string dir_;
};

// A survey of `imx` individuals and `maxwav` waves with every status 0, ages
// 0, identifiers 100 + i and no death (agedc 0), as the later steps see it.
inline Survey make_survey(int imx, int maxwav) {
  Survey d;
  d.imx = imx;
  d.num = nr::lvector(1, imx);
  for (int i = 1; i <= imx; ++i) d.num[i] = 100 + i;
  d.s = nr::imatrix(1, maxwav + 1, 1, imx);
  d.s.fill(0);
  d.agev = nr::matrix(1, maxwav, 1, imx);
  d.agev.fill(0.0);
  d.agedc = nr::vector(1, imx);
  d.agedc.fill(0.0);
  d.weight = nr::vector(1, imx);
  d.weight.fill(1.0);
  return d;
}

}  // namespace movra::testing_data

#endif  // MOVRA_TESTS_DATA_DATA_TEST_UTIL_H_
