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

#include "../support/blank_survey.h"
#include "../support/mem_sink.h"
#include "../support/scoped_temp_dir.h"
#include "config/settings.h"
#include "data/survey.h"

namespace movra::testing_data {

using testsupport::MemSink;

// A scratch directory removed at the end of the test.
using ScratchDir = testsupport::ScopedTempDir;

// A survey built by hand (tests/support/blank_survey.h).
inline Survey make_survey(int imx, int maxwav) { return testsupport::blank_survey(imx, maxwav); }

}  // namespace movra::testing_data

#endif  // MOVRA_TESTS_DATA_DATA_TEST_UTIL_H_
