// The SVG chart writer: the mapping of known points to pixels, the breaks
// at values that are not finite, the band polygons, the ticks and the
// escaping of the texts.
#include "report/svg.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../support/expect_close.h"

namespace movra {
namespace {

using testsupport::Tolerance;
// An axis tick, a multiple of a round step.
constexpr Tolerance kTick{.abs = 1e-12};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A 420 x 280 chart over x 0..10, y 0..1 without a legend: its frame spans
// x = 64..404 and y = 36..232 pixels.
SvgChart unit_chart() {
  SvgChart c;
  c.title = "T";
  c.xmin = 0;
  c.xmax = 10;
  c.ymin = 0;
  c.ymax = 1;
  return c;
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

TEST(SvgLinePath, KnownPointsMapToTheFrame) {
  struct Case {
    const char* name;
    std::vector<double> x, y;
    const char* path;
  };
  const Case kCases[] = {
      {"corners and centre", {0, 5, 10}, {0, 0.5, 1}, "M64.0 232.0 L234.0 134.0 L404.0 36.0"},
      {"a NaN breaks the line", {0, 5, 10}, {0, kNaN, 1}, "M64.0 232.0 M404.0 36.0"},
      {"an infinite x breaks it too",
       {0, kInf, 8, 10},
       {0, 0.5, 0.25, 1},
       "M64.0 232.0 M336.0 183.0 L404.0 36.0"},
      {"values outside the bounds sit on the edge", {-5, 20}, {-1, 2}, "M64.0 232.0 L404.0 36.0"},
      {"no finite point, no path", {kNaN, 1}, {0, kNaN}, ""},
      {"the shorter of x and y counts", {0, 10, 5}, {0, 1}, "M64.0 232.0 L404.0 36.0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(svg_line_path(unit_chart(), c.x, c.y), c.path);
  }
}

TEST(SvgChart, DrawsLinesAndBandsAsPathsAndNeverPrintsNaN) {
  SvgChart c = unit_chart();
  c.bands.push_back({"band", "#abc", {0, 10, kNaN, 5}, {0, 0, 0, 0}, {1, 1, 1, 1}, 0.25});
  c.lines.push_back({"line", "#123", {0, 5, 10}, {0, kNaN, 1}, false, false});
  c.lines.push_back({"points", "#456", {kNaN, 5}, {0.5, 0.5}, false, true});
  const std::string svg = svg_chart(c);
  // With the legend row the frame's bottom is at 214 pixels. The band: hi forwards, lo backwards,
  // closed; the lone finite point after the NaN makes a polygon of its own.
  EXPECT_NE(svg.find("d=\"M64.0 36.0 L404.0 36.0 L404.0 214.0 L64.0 214.0 Z M234.0 36.0 "
                     "L234.0 214.0 Z\""),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("d=\"M64.0 214.0 M404.0 36.0\""), std::string::npos);
  // One marker, a diamond at (5, 0.5).
  EXPECT_NE(svg.find("d=\"M234.0 122.0 L237.0 125.0 L234.0 128.0 L231.0 125.0 Z\""),
            std::string::npos);
  EXPECT_EQ(lower(svg).find("nan"), std::string::npos);
  EXPECT_EQ(lower(svg).find("inf"), std::string::npos);
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // Three labelled series: the legend has their texts.
  for (const char* label : {">band<", ">line<", ">points<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
}

TEST(SvgChart, ALegendRowRaisesTheBottomOfTheFrame) {
  SvgChart c = unit_chart();
  c.lines.push_back({"labelled", "#000", {0, 10}, {0, 1}, false, false});
  // 280 - 48 - 18: the bottom at 214 pixels.
  EXPECT_EQ(svg_line_path(c, {0, 10}, {0, 1}), "M64.0 214.0 L404.0 36.0");
}

// A title wider than the chart is set smaller, down to 9 px, so that it is
// not cut at the chart's edges; a short one keeps 13 px. Characters, not
// bytes, set its width.
TEST(SvgChart, ALongTitleIsSetSmallerToFitTheChart) {
  struct Case {
    std::string title;
    int width;
    const char* font;
  };
  const Case cases[] = {
      {"Prevalence of 1, V1 = 0", 340, "font-size=\"13\" font-weight"},
      {"Moves from healthy, observed and expected, all individuals", 340,
       "font-size=\"9.43\" font-weight"},
      {std::string(200, 'x'), 340, "font-size=\"9\" font-weight"},
      // 40 two-byte characters: 24 em, as wide as 40 one-byte ones.
      {[] {
         std::string t;
         for (int k = 0; k < 40; ++k) t += "\xc3\xa9";
         return t;
       }(),
       300, "font-size=\"12\" font-weight"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    SvgChart c = unit_chart();
    c.title = k.title;
    c.width = k.width;
    EXPECT_NE(svg_chart(c).find(k.font), std::string::npos) << svg_chart(c).substr(0, 600);
  }
}

TEST(SvgChart, EscapesItsTextsAndSaysWhenThereIsNoData) {
  SvgChart c;
  c.title = "<b>\"x\" & 'y'</b>";
  c.xlabel = "age <years>";
  c.ylabel = "p & q";
  c.lines.push_back({"a<b", "#000", {kNaN}, {kNaN}, false, false});
  const std::string svg = svg_chart(c);
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_NE(svg.find("&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;"), std::string::npos);
  EXPECT_NE(svg.find("age &lt;years&gt;"), std::string::npos);
  EXPECT_NE(svg.find("p &amp; q"), std::string::npos);
  EXPECT_NE(svg.find("a&lt;b"), std::string::npos);
  EXPECT_NE(svg.find(">no data<"), std::string::npos);
  EXPECT_EQ(svg.find("<path"), std::string::npos);
  EXPECT_EQ(lower(svg).find("nan"), std::string::npos);
}

TEST(SvgChart, AutomaticBoundsEndOnTicksAndIncludeZero) {
  SvgChart c;
  c.lines.push_back({"", "#000", {50, 100}, {3.2, 27.5}, false, false});
  // y from 0 to 30 (ticks of 5), x from 50 to 100: (50, 3.2) lies 3.2/30 up.
  EXPECT_EQ(svg_line_path(c, {50, 100}, {0, 30}), "M64.0 232.0 L404.0 36.0");
  const std::string svg = svg_chart(c);
  EXPECT_NE(svg.find(">30<"), std::string::npos);
  EXPECT_NE(svg.find(">100<"), std::string::npos);
}

TEST(NiceTicks, AreRoundMultiplesOfOneTwoOrFive) {
  struct Case {
    const char* name;
    double lo, hi;
    std::vector<double> ticks;
  };
  const Case kCases[] = {
      {"probability", 0, 1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {"ages", 50, 100, {50, 60, 70, 80, 90, 100}},
      {"inside", 0.03, 0.31, {0.05, 0.1, 0.15, 0.2, 0.25, 0.3}},
      {"a single value is widened", 2, 2, {1.8, 1.9, 2, 2.1, 2.2}},
      {"not finite", kNaN, 1, {}},
      {"reversed", 2, 1, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> t = nice_ticks(c.lo, c.hi, 5);
    ASSERT_EQ(t.size(), c.ticks.size());
    for (size_t i = 0; i < t.size(); ++i) EXPECT_CLOSE(t[i], c.ticks[i], kTick);
  }
}

}  // namespace
}  // namespace movra
