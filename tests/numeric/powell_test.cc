#include "numeric/powell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "../support/expect_close.h"
#include "../support/mem_sink.h"
#include "base/sink.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// Where the stopping tests leave the line search and Powell: a point within
// 1e-6 (1e-9 for a one-dimensional minimum of a quadratic), a value within
// 1e-10 of the line's minimum, 1e-8 of the minimum of a function of several
// variables, 1e-12 where the function is flat at the minimum.
constexpr Tolerance kPointAtStop{.abs = 1e-6};
constexpr Tolerance kPowellAtStop{.abs = 1e-9};
constexpr Tolerance kPowellFlatValue{.abs = 1e-9};
constexpr Tolerance kLineValueAtStop{.abs = 1e-10};
constexpr Tolerance kPowellValueAtStop{.abs = 1e-8};
constexpr Tolerance kValueAtStop{.abs = 1e-12};
// The minimiser's progress into the console and the log of `out`.
Progress progress_of(Sink& out) {
  return {[&out](const char* fmt, std::va_list ap) { out.vprogress_and_log(fmt, ap); },
          [&out] { out.flush(); }};
}

using testsupport::MemSink;

int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// A clock that starts at a fixed time and advances 5 seconds per reading.
long g_clock = 0;
TimeVal fake_clock() {
  g_clock += 5;
  return {g_clock, 0};
}

// True when s, from `at`, reads "1" dots "2" dots ... "n" dots "\n": the
// direction numbers, each followed by one dot per Brent iteration.
bool directions_then_dots(const std::string& s, std::size_t at, int n) {
  for (int i = 1; i <= n; ++i) {
    const std::string num = std::to_string(i);
    if (s.compare(at, num.size(), num) != 0) return false;
    at += num.size();
    if (at >= s.size() || s[at] != '.') return false;
    while (at < s.size() && s[at] == '.') ++at;
  }
  return at < s.size() && s[at] == '\n';
}

std::string date_line(long sec) {
  std::string s = date_text(sec);
  s.pop_back();
  return s;
}

struct OneDimCase {
  const char* name;
  double (*f)(double);
  double ax, bx, cx;  // a bracket: f(bx) below f(ax) and f(cx)
  double xmin, fmin;
};

double parabola(double x) { return (x - 2.0) * (x - 2.0) + 1.0; }
double cosh_shifted(double x) { return std::cosh(x + 0.5); }
double quartic(double x) { return std::pow(x - 3.0, 4) + 0.5 * (x - 3.0) * (x - 3.0) - 2.0; }

TEST(Brent, FindsTheMinimumInsideABracket) {
  const OneDimCase kCases[] = {
      {"parabola", parabola, 0.0, 1.0, 5.0, 2.0, 1.0},
      {"cosh, bracket given right to left", cosh_shifted, 3.0, 0.0, -4.0, -0.5, 1.0},
      {"quartic", quartic, 1.0, 2.618034, 10.0, 3.0, -2.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Function1 f = c.f;
    double xmin = 0.0;
    MemSink sink;
    const double fmin = brent(c.ax, c.bx, c.cx, f, 1e-8, &xmin, progress_of(sink.sink()));
    const std::string out = sink.console();
    EXPECT_CLOSE(xmin, c.xmin, kPointAtStop);
    EXPECT_CLOSE(fmin, c.fmin, kLineValueAtStop);
    EXPECT_EQ(fmin, c.f(xmin));
    // One dot per iteration and nothing else.
    EXPECT_FALSE(out.empty());
    EXPECT_EQ(out.find_first_not_of('.'), std::string::npos) << out;
  }
}

// The bracketing takes a parabolic point that falls between bx and cx as the
// next point, shifting it in like any other (no early return), so the triple
// it ends with need not have bx in the middle. The line search relies on this
// exact sequence of evaluations.
TEST(Mnbrak, ShiftsInTheParabolicPointWithoutReturningEarly) {
  std::vector<double> xs;
  const Function1 f = [&xs](double x) {
    xs.push_back(x);
    return quartic(x);
  };
  double ax = 0.0, bx = 1.0, cx = 0.0, fa, fb, fc;
  mnbrak(&ax, &bx, &cx, &fa, &fb, &fc, f);
  ASSERT_EQ(xs.size(), 4u);
  EXPECT_EQ(xs[2], 1.0 + 1.618034);
  EXPECT_EQ(ax, 1.0);
  EXPECT_EQ(bx, 1.0 + 1.618034);
  EXPECT_EQ(cx, xs[3]);
  EXPECT_GT(cx, 1.0);
  EXPECT_LT(cx, bx);
  EXPECT_EQ(fa, quartic(ax));
  EXPECT_EQ(fb, quartic(bx));
  EXPECT_EQ(fc, quartic(cx));
  EXPECT_LE(fb, fc);
}

TEST(Mnbrak, ExchangesTheStartPointsWhenTheSecondIsHigher) {
  std::vector<double> xs;
  const Function1 f = [&xs](double x) {
    xs.push_back(x);
    return parabola(x);
  };
  // f(3) = 2 > f(2.5) = 1.25: the search turns downhill towards 2.
  double ax = 2.5, bx = 3.0, cx = 0.0, fa, fb, fc;
  mnbrak(&ax, &bx, &cx, &fa, &fb, &fc, f);
  ASSERT_GE(xs.size(), 3u);
  EXPECT_EQ(xs[2], 2.5 + 1.618034 * (2.5 - 3.0));
  EXPECT_LE(fb, fa);
  EXPECT_LE(fb, fc);
}

TEST(Brent, PrintsOneDotPerIterationInTheLogToo) {
  MemSink sink;
  double xmin = 0.0;
  int calls = 0;
  const Function1 f = [&calls](double x) {
    ++calls;
    return parabola(x);
  };
  brent(0.0, 1.0, 5.0, f, 2.0e-4, &xmin, progress_of(sink.sink()));
  const std::string out = sink.console();
  EXPECT_EQ(sink.log(), out);
  // One evaluation at the start and one per iteration but the last.
  EXPECT_EQ(static_cast<int>(out.size()), calls);
  // The parabolic steps find a parabola's minimum in a few iterations;
  // golden sections alone would take about 20.
  EXPECT_LE(calls, 8);
  EXPECT_CLOSE(xmin, 2.0, kPowellAtStop);
}

TEST(Brent, EndsTheRunWhenItDoesNotConverge) {
  // A negative tolerance can never be met: 200 iterations, then the end.
  const Function1 f = parabola;
  double xmin = 0.0;
  MemSink sink;
  try {
    brent(0.0, 1.0, 5.0, f, -1.0, &xmin, progress_of(sink.sink()));
    FAIL() << "brent returned";
  } catch (const nr::FatalError& e) {
    EXPECT_EQ(e.message, "Too many iterations in brent");
  }
}

struct PowellCase {
  const char* name;
  int n;
  double (*f)(const double*);
  double start[3];
  double xmin[3];
  double fmin;
  double xtol;
};

// A bowl with correlated axes: minimum 0.5 at (1, -2, 0.5).
double bowl(const double* x) {
  const double a = x[0] - 1.0, b = x[1] + 2.0, c = x[2] - 0.5;
  return 3.0 * a * a + 2.0 * b * b + c * c + a * b - 0.5 * b * c + 0.5;
}
double rosenbrock(const double* x) {
  const double a = 1.0 - x[0], b = x[1] - x[0] * x[0];
  return a * a + 100.0 * b * b;
}

TEST(Powell, ReachesTheKnownMinimum) {
  const PowellCase kCases[] = {
      {"bowl", 3, bowl, {0.0, 0.0, 0.0}, {1.0, -2.0, 0.5}, 0.5, 1e-5},
      {"rosenbrock", 2, rosenbrock, {-1.2, 1.0, 0.0}, {1.0, 1.0, 0.0}, 0.0, 1e-3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nr::Vector p = nr::vector(1, c.n);
    nr::Matrix xi = nr::matrix(1, c.n, 1, c.n);
    for (int i = 1; i <= c.n; ++i) {
      p[i] = c.start[i - 1];
      for (int j = 1; j <= c.n; ++j) xi[i][j] = i == j ? 1.0 : 0.0;
    }
    const Objective func = c.f;
    PowellIo io;
    int iter = 0;
    double fret = 0.0;
    MemSink sink;
    const PowellEnd end =
        powell(p, xi, c.n, 1e-10, &iter, &fret, func, io, progress_of(sink.sink()));
    EXPECT_EQ(end.stop, PowellStop::kTolerance);
    EXPECT_LE(end.relative_change, 1e-10);
    for (int i = 1; i <= c.n; ++i) EXPECT_NEAR(p[i], c.xmin[i - 1], c.xtol) << i;
    EXPECT_CLOSE(fret, c.fmin, kPowellValueAtStop);
    EXPECT_EQ(fret, c.f(p.data()));
    EXPECT_GT(iter, 1);
    EXPECT_LT(iter, 200);
  }
}

TEST(Powell, StopsAfterTheFirstIterationAtAMinimum) {
  nr::Vector p = nr::vector(1, 2);
  p.fill(0.0);
  nr::Matrix xi = nr::matrix(1, 2, 1, 2);
  xi.fill(0.0);
  xi[1][1] = xi[2][2] = 1.0;
  const Objective func = [](const double* x) { return x[0] * x[0] + x[1] * x[1]; };
  PowellIo io;
  int iter = 0;
  double fret = -1.0;
  MemSink sink;
  const PowellEnd end = powell(p, xi, 2, 1e-10, &iter, &fret, func, io, progress_of(sink.sink()));
  EXPECT_EQ(end.stop, PowellStop::kTolerance);
  EXPECT_EQ(end.relative_change, 0.0);  // 0 at 0, not 0/0
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(fret, 0.0);
  EXPECT_EQ(p[1], 0.0);
  EXPECT_EQ(p[2], 0.0);
}

// One iteration as the hook received it.
struct Row {
  int iter;
  double fret;
  long sec;
  std::vector<double> p;
};

// The console, the log and the iteration rows of a short minimisation, with
// a clock that moves 5 seconds between two iteration lines.
TEST(Powell, WritesIterationLinesAndForecastsToConsoleAndLogAndHandsEachIterationOver) {
  MemSink sink;
  std::vector<Row> rows;
  nr::Vector p = nr::vector(1, 2);
  p[1] = 0.0;
  p[2] = 0.0;
  nr::Matrix xi = nr::matrix(1, 2, 1, 2);
  xi.fill(0.0);
  xi[1][1] = xi[2][2] = 1.0;
  const Objective func = [](const double* x) {
    const double a = x[0] - 1.0, b = x[1] - 2.0;
    return a * a + 4.0 * b * b + a * b + 3.0;
  };
  g_clock = 1700000000;
  PowellIo io;
  io.on_iteration = [&rows](int it, double f, long sec, const nr::Vector& x, int n) {
    rows.push_back({it, f, sec, std::vector<double>(&x[1], &x[1] + n)});
  };
  io.clock = fake_clock;
  io.start_time = {1700000000 - 20, 0};
  io.curr_time = {1700000000 - 20, 0};
  int iter = 0;
  double fret = 0.0;
  powell(p, xi, 2, 1e-10, &iter, &fret, func, io, progress_of(sink.sink()));
  const std::string out = sink.console();
  const std::string logtext = sink.log();
  ASSERT_GE(iter, 3);

  // Iteration 1: 25 seconds since the start (20 before it, 5 of the clock).
  const std::string first = "\nPowell iter=1 -2*LL=22.000000000000 25 sec. 25 sec.";
  EXPECT_EQ(out.rfind(first + " 1 0.000000000000 2 0.000000000000\n", 0), 0u) << out;
  EXPECT_EQ(logtext.rfind(first + " 1 0.000000000000 2 0.000000000000\n", 0), 0u);
  EXPECT_NE(out.find("\nPowell iter=2 -2*LL="), std::string::npos);
  EXPECT_NE(out.find(" 5 sec. 30 sec."), std::string::npos);

  // The forecasts: iterations 1 to 3, three lines each.
  EXPECT_EQ(count(out, "\nConsidering the time needed for this last iteration #"), 3);
  EXPECT_EQ(count(out, "   - if your program needs "), 9);
  EXPECT_EQ(count(logtext, "   - if your program needs "), 9);
  const long t2 = 1700000000 + 10;  // the clock at iteration 2
  const std::string forecast2 =
      "\nConsidering the time needed for this last iteration #2: 5 seconds,\n"
      "   - if your program needs 10 iterations to converge, convergence will be \n"
      "   reached in 0 day(s) 0 hour(s) 0 minute(s) 40 second(s) or\n"
      "   on " +
      date_line(t2 + 40) + " (current time is " + date_line(t2) + ");\n" +
      "   - if your program needs 20 iterations to converge, convergence will be \n"
      "   reached in 0 day(s) 0 hour(s) 1 minute(s) 30 second(s) or\n"
      "   on " +
      date_line(t2 + 90) + " (current time is " + date_line(t2) + ");\n" +
      "   - if your program needs 30 iterations to converge, convergence will be \n"
      "   reached in 0 day(s) 0 hour(s) 2 minute(s) 20 second(s) or\n"
      "   on " +
      date_line(t2 + 140) + " (current time is " + date_line(t2) + ");\n";
  EXPECT_NE(out.find(forecast2), std::string::npos) << out;
  EXPECT_NE(logtext.find(forecast2), std::string::npos);
  EXPECT_EQ(out.find("last iteration #4"), std::string::npos);

  // After each iteration line: each direction number followed by its dots.
  const std::size_t dirs = out.find(");\n1.");
  ASSERT_NE(dirs, std::string::npos);
  EXPECT_TRUE(directions_then_dots(out, dirs + 3, 2)) << out.substr(dirs);
  EXPECT_EQ(out.find(" 1 "), first.size());

  // One row per iteration, as it starts: its number, the value printed on
  // its line, the seconds since the start and the point.
  ASSERT_EQ(static_cast<int>(rows.size()), iter);
  for (int k = 1; k <= iter; ++k) {
    SCOPED_TRACE(k);
    const Row& r = rows[static_cast<std::size_t>(k - 1)];
    EXPECT_EQ(r.iter, k);
    EXPECT_EQ(r.sec, 20 + 5 * k);
    ASSERT_EQ(r.p.size(), 2u);
    EXPECT_NE(out.find(spf("\nPowell iter=%d -2*LL=%.12f ", k, r.fret)), std::string::npos);
  }
  EXPECT_EQ(rows[0].fret, 22.0);
  EXPECT_EQ(rows[0].p, (std::vector<double>{0.0, 0.0}));
  EXPECT_CLOSE(fret, 3.0, kPowellFlatValue);
}

TEST(Powell, ReturnsTheIterationLimitAfter200Iterations) {
  // A tolerance below zero is never met.
  nr::Vector p = nr::vector(1, 1);
  p[1] = 3.0;
  nr::Matrix xi = nr::matrix(1, 1, 1, 1);
  xi[1][1] = 1.0;
  const Objective func = [](const double* x) { return x[0] * x[0] + 1.0; };
  PowellIo io;
  int iter = 0;
  double fret = 0.0;
  MemSink sink;
  const PowellEnd end = powell(p, xi, 1, -1.0, &iter, &fret, func, io, progress_of(sink.sink()));
  EXPECT_EQ(end.stop, PowellStop::kIterationLimit);
  EXPECT_EQ(iter, kPowellMaxIterations);
  EXPECT_EQ(iter, 200);
  EXPECT_EQ(end.relative_change, 0.0);
  EXPECT_CLOSE(fret, 1.0, kValueAtStop);
}

}  // namespace
}  // namespace movra
