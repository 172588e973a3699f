// Comparisons of doubles with a stated tolerance. A value is close to the
// expected one when
//   |actual - expected| <= abs + rel * |expected|
// (abs alone is EXPECT_NEAR's bound; rel scales with the size of the value,
// for results whose error is relative, such as a finite difference or a sum
// of many terms). Two NaNs are close; a NaN and a number are not, nor are
// infinities that differ. A failure is reported at the caller's line with
// the two values, their difference and the bound.
#ifndef MOVRA_TESTS_SUPPORT_EXPECT_CLOSE_H_
#define MOVRA_TESTS_SUPPORT_EXPECT_CLOSE_H_

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <source_location>
#include <string>
#include <vector>

namespace movra::testsupport {

struct Tolerance {
  double abs = 0.0;
  double rel = 0.0;
};

// True when `actual` is within `tol` of `expected` (the formula above).
inline bool is_close(double actual, double expected, Tolerance tol) {
  if (std::isnan(actual) || std::isnan(expected)) return std::isnan(actual) && std::isnan(expected);
  if (std::isinf(actual) || std::isinf(expected)) return actual == expected;
  return std::fabs(actual - expected) <= tol.abs + tol.rel * std::fabs(expected);
}

// The predicate-formatter of EXPECT_CLOSE and ASSERT_CLOSE: the two
// values, their difference and the bound when they are not close.
inline testing::AssertionResult AssertClose(const char* actual_text, const char* expected_text,
                                            const char* /*tol_text*/, double actual,
                                            double expected, Tolerance tol) {
  if (is_close(actual, expected, tol)) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << actual_text << " = " << actual << " is not close to " << expected_text << " = "
         << expected << ": difference " << std::fabs(actual - expected) << ", bound "
         << tol.abs + tol.rel * std::fabs(expected) << " (abs " << tol.abs << ", rel " << tol.rel
         << ")";
}

// EXPECT_CLOSE(actual, expected, tol) and ASSERT_CLOSE(...): as EXPECT_NEAR
// and ASSERT_NEAR with a Tolerance; a message can be streamed after them.
#define EXPECT_CLOSE(actual, expected, tol) \
  EXPECT_PRED_FORMAT3(::movra::testsupport::AssertClose, actual, expected, tol)
#define ASSERT_CLOSE(actual, expected, tol) \
  ASSERT_PRED_FORMAT3(::movra::testsupport::AssertClose, actual, expected, tol)

// Expects `actual` close to `expected`, as EXPECT_CLOSE, reporting a
// failure at the caller's line; `what` names the value.
inline void ExpectClose(double actual, double expected, Tolerance tol, const std::string& what = "",
                        std::source_location at = std::source_location::current()) {
  const testing::AssertionResult r = AssertClose("value", "expected", "tol", actual, expected, tol);
  if (!r) ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << what << " " << r.message();
}

// Expects actual[i] close to expected[i] for every i of two arrays of the
// same size; a failure names the first index that differs and how many do.
inline void ExpectArraysClose(const std::vector<double>& actual,
                              const std::vector<double>& expected, Tolerance tol,
                              const std::string& what = "",
                              std::source_location at = std::source_location::current()) {
  const std::string name = what.empty() ? "array" : what;
  if (actual.size() != expected.size()) {
    ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
        << name << ": " << actual.size() << " values, expected " << expected.size();
    return;
  }
  std::size_t first = actual.size(), differ = 0;
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (!is_close(actual[i], expected[i], tol)) {
      if (differ++ == 0) first = i;
    }
  if (differ == 0) return;
  ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line()))
      << name << "[" << first << "] = " << actual[first] << " is not close to " << expected[first]
      << " (bound " << tol.abs + tol.rel * std::fabs(expected[first]) << "); " << differ << " of "
      << actual.size() << " values differ";
}

}  // namespace movra::testsupport

#endif  // MOVRA_TESTS_SUPPORT_EXPECT_CLOSE_H_
