// A small writer of line charts as inline SVG, for the summary page.
//
// The charts are written directly rather than drawn by an external program
// so that the page is the same bytes on every machine (no font metrics, no
// version of a plotting program, nothing to start), and so that a page can
// be written, and tested, where no such program is installed.
//
// Conventions. A chart has one data frame: x from xmin to xmax, y from ymin
// to ymax, in the units of the axis labels. Points whose coordinates are not
// finite are never drawn: a line is broken there and a band is split into
// the runs of points whose three values are finite. Pixel coordinates are
// printed with one decimal (printf "%.1f"), so the output is deterministic.
// The plot frame of a width x height chart spans the pixels x = 64 ..
// width - 16 and y = 36 .. height - 48 - 18 * (legend rows), y pointing
// down; values outside the chart's bounds are drawn at the frame's edge.
#ifndef MOVRA_REPORT_SVG_H_
#define MOVRA_REPORT_SVG_H_

#include <limits>
#include <string>
#include <vector>

namespace movra {

// printf appended to `s`, of any length (the numbers as C prints them:
// callers keep non-finite values out).
void append_printf(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The shape of the markers of a series: colour is never the only thing
// that tells two series apart, so each gets its own shape too.
enum class SvgShape { kDiamond, kCircle, kSquare, kTriangle, kTriangleDown, kCross };

// The shape of series number n (from 0), cycling through every shape.
SvgShape shape_of(int n);

// The dash pattern (an SVG stroke-dasharray) of series number n (from 0):
// solid for 0, then patterns that differ in rhythm, not only in length.
std::string dash_of(int n);

// A line through the points (x[n], y[n]).
struct SvgLine {
  std::string label;  // in the legend; empty: not in the legend
  std::string color;  // any SVG colour, e.g. "#1f77b4"
  std::vector<double> x, y;
  bool dashed = false;   // the default dash "5 3" when `dash` is empty
  bool markers = false;  // markers of `shape` at the points instead of a line
  std::string dash;      // a stroke-dasharray; empty: solid (or "5 3" when dashed)
  SvgShape shape = SvgShape::kDiamond;
};

// A filled area between lo[n] and hi[n] over x[n] (a confidence band, or one
// layer of a stacked chart).
struct SvgBand {
  std::string label;
  std::string color;
  std::vector<double> x, lo, hi;
  double opacity = 0.25;
};

inline constexpr double kSvgAuto = std::numeric_limits<double>::quiet_NaN();

// What a chart shows. A bound left at kSvgAuto is taken from the finite
// data (the y axis then includes 0 when ymin is automatic and every value
// is non-negative).
struct SvgChart {
  std::string title;
  std::string desc;  // what the chart shows, in a sentence (the <desc>); empty: none
  std::string xlabel;  // with its unit, e.g. "age (years)"
  std::string ylabel;
  int width = 420, height = 280;  // pixels
  double xmin = kSvgAuto, xmax = kSvgAuto, ymin = kSvgAuto, ymax = kSvgAuto;
  std::vector<SvgBand> bands;  // drawn first, in order
  std::vector<SvgLine> lines;  // drawn over the bands, in order
};

// Returns about `target` round tick values (1, 2 or 5 times a power of ten)
// covering [lo, hi]; empty when the interval is not finite or lo > hi.
std::vector<double> nice_ticks(double lo, double hi, int target = 5);

// The path data "M x y L x y ..." of the points of (x, y) mapped by the
// chart's frame; a non-finite point ends a run and the next finite one
// starts a new "M". Empty when no point is finite.
std::string svg_line_path(const SvgChart& chart, const std::vector<double>& x,
                          const std::vector<double>& y);

// One series of a forest chart: a point and its interval per row (NaN: no
// point in that row).
struct SvgForestSeries {
  std::string label, color;
  SvgShape shape = SvgShape::kCircle;
  std::vector<double> est, lo, hi;  // row r at r
};

// A dot-and-whisker ("forest") chart: rows top to bottom, each with one
// point and its horizontal interval per series, on one x axis. A row whose
// `heading` differs from the row above it is preceded by that heading.
struct SvgForest {
  std::string title, desc, xlabel;
  int width = 360;                     // pixels; the height follows from the rows
  std::vector<std::string> rows;       // the label of each row
  std::vector<std::string> headings;   // the heading of each row's block (same size, or empty)
  std::vector<SvgForestSeries> series;
  double xmin = kSvgAuto, xmax = kSvgAuto;
};

// Writes the forest chart as one <svg class="chart forest"> element: each row
// a <g class="forest-row"> holding its points (paths) and whiskers, the
// headings, the x axis with its ticks and a legend of the series.
std::string svg_forest(const SvgForest& forest);

// Writes the chart as one <svg> element: the title, the axes with their
// ticks and labels, the bands, the lines and a legend of the labelled
// series. A chart without any finite point says "no data" in its frame.
std::string svg_chart(const SvgChart& chart);

}  // namespace movra

#endif  // MOVRA_REPORT_SVG_H_
