/*
 * Builds two kinds of chart as SVG text: svg_chart draws bands and lines over two axes, and
 * svg_forest draws rows of estimates with whiskers. Both first settle the data range and the pixel
 * layout, then append elements in painting order, so what comes later in the string lies on top.
 * For svg_chart the layout is in frame_of, whose Frame maps data to pixels for bands, lines, ticks
 * and the paths of svg_line_path; svg_forest does its own layout, because its height follows from
 * its rows. Values that are not finite are dropped before they reach a path. No state is kept
 * between calls, and nice_ticks, shape_of and dash_of can be called by themselves.
 */
#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "report/html_report.h"

namespace movra {
namespace {

// The characters of a UTF-8 text: its bytes that do not continue one.
size_t utf8_length(const std::string& t) {
  // For "é", the bytes C3 A9, the first counts and the second (A9 & C0 = 80) does not, giving 1.
  // The layout code multiplies this count by an average character width, so it is an estimate of
  // width and not a measurement.
  size_t n = 0;
  for (const unsigned char ch : t) n += (ch & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Margins of the plot area in pixels. kBottom has to hold the tick labels (14 below the plot) and
// the axis label (32 below); the legend rows are taken off in addition. svg_forest shares kRight
// and kLegendRow.
constexpr double kLeft = 64, kRight = 16, kTop = 36, kBottom = 48, kLegendRow = 18;
constexpr double kCharWidth = 6.0;  // average width of a 11 px sans-serif character

// Appends printf-formatted text to `s`.

struct Range {
  // The bounds start inverted, so the first finite value sets both and a range that took nothing
  // is recognised by lo > hi. Test empty() before using lo and hi, which are infinite until then.
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  void take(double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  bool empty() const { return lo > hi; }
};

// The legend entries, laid out left to right in rows of the frame's width.
struct LegendItem {
  // legend_items fills this struct by position, so the order of the fields is part of its
  // contract: moving or inserting one means changing both push_back calls there.
  std::string label, color;
  bool band = false, dashed = false, markers = false;
  double x = 0;
  int row = 0;
  std::string dash;
  SvgShape shape = SvgShape::kDiamond;
};

// Bands come before lines, and a series without a label gets no entry. frame_of calls this to
// reserve the height and svg_chart calls it again to draw; both must see the same chart, or the
// legend would not fit the space kept for it.
std::vector<LegendItem> legend_items(const SvgChart& c) {
  std::vector<LegendItem> items;
  for (const SvgBand& b : c.bands)
    if (!b.label.empty()) items.push_back({b.label, b.color, true, false, false, 0, 0, "", {}});
  for (const SvgLine& l : c.lines)
    if (!l.label.empty())
      items.push_back({l.label, l.color, false, l.dashed, l.markers, 0, 0, l.dash, l.shape});
  const double avail = c.width - kLeft - kRight;
  double x = 0;
  int row = 0;
  for (LegendItem& it : items) {
    // The 26 is the 20 px sample plus a gap of 6 before the text, and 8 separates the entries. A
    // ten-letter label takes 26 + 60 + 8 = 94 px, so a chart 400 px wide (320 available) holds
    // three in a row and wraps the fourth.
    const double w = 26 + kCharWidth * static_cast<double>(it.label.size()) + 8;
    // The test x > 0 keeps an entry wider than the whole row on the row it starts, instead of
    // leaving an empty row before it.
    if (x > 0 && x + w > avail) {
      x = 0;
      ++row;
    }
    it.x = x;
    it.row = row;
    x += w;
  }
  return items;
}

// Row numbers do not decrease along the list, so the last entry carries the highest one.
int legend_rows(const std::vector<LegendItem>& items) {
  return items.empty() ? 0 : items.back().row + 1;
}

// The title of a chart in one line, or in two (split at the ", " or space
// nearest its middle) when one line would need a font below 11 px: bold
// sans-serif averages about 0.6 em a character, 11 px is the smallest that
// stays readable on a phone, and 13 px is the size of a short title.
struct TitleLayout {
  std::vector<std::string> lines;
  double px = 13;
};

TitleLayout title_layout(const std::string& title, int width) {
  // The font size at which a text fills the width less 12 px, held between 11 and 13. An empty
  // text gives 13 and avoids a division by zero.
  const auto fit = [&](const std::string& t) {
    const double em = 0.6 * static_cast<double>(utf8_length(t));
    return em > 0 ? std::clamp((width - 12) / em, 11.0, 13.0) : 13.0;
  };
  TitleLayout t;
  t.lines = {title};
  t.px = fit(title);
  // One line is enough if the title fits at 11 px. With 60 characters in 400 px, 0.6 * 60 * 11 =
  // 396 exceeds 388, so the title is split.
  if (0.6 * static_cast<double>(utf8_length(title)) * 11.0 <= width - 12) return t;
  size_t best = std::string::npos;
  // The separators are tried in order of preference: a space is considered only when the title has
  // no ", " at all, even if a space lies nearer the middle.
  for (const char* sep : {", ", " "}) {
    for (size_t at = title.find(sep); at != std::string::npos; at = title.find(sep, at + 1))
      if (best == std::string::npos ||
          std::abs(static_cast<double>(at) - static_cast<double>(title.size()) / 2.0) <
              std::abs(static_cast<double>(best) - static_cast<double>(title.size()) / 2.0))
        best = at;
    if (best != std::string::npos) {
      const size_t skip = std::string(sep).size();
      // A split at ", " leaves the comma at the end of the first line and drops the space; a split
      // at a space drops that space.
      t.lines = {title.substr(0, best + (skip == 2 ? 1 : 0)), title.substr(best + skip)};
      // Both lines share the smaller of their two sizes, so the title looks uniform.
      t.px = std::min(fit(t.lines[0]), fit(t.lines[1]));
      return t;
    }
  }
  // Without a separator the title stays whole, at the 11 px that fit has already clamped it to.
  return t;
}

constexpr double kTitleLine = 15;  // pixels between the lines of a title

// The path of one marker of `shape` centred on (x, y), about 2r wide.
std::string marker_path(SvgShape shape, double x, double y, double r) {
  // SVG's y axis points down, so y - r is the upper tip; that is why kTriangle points up and
  // kTriangleDown reverses the signs. A shape without a case here would give an empty path.
  std::string d;
  switch (shape) {
    case SvgShape::kDiamond:
      append_printf(d, "M%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f Z", x, y - r, x + r, y, x,
                    y + r, x - r, y);
      break;
    case SvgShape::kCircle:
      // Two arcs: a circle as a path, so that every point is a <path>.
      append_printf(d, "M%.1f %.1f A%.1f %.1f 0 1 0 %.1f %.1f A%.1f %.1f 0 1 0 %.1f %.1f Z",
                    x - r, y, r, r, x + r, y, r, r, x - r, y);
      break;
    case SvgShape::kSquare: {
      // Half the side of the square: at r = 3 it spans 5.1 px, not 6.
      const double q = r * 0.85;
      append_printf(d, "M%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f Z", x - q, y - q, x + q, y - q,
                    x + q, y + q, x - q, y + q);
      break;
    }
    case SvgShape::kTriangle:
      append_printf(d, "M%.1f %.1f L%.1f %.1f L%.1f %.1f Z", x, y - r, x + r, y + r * 0.8, x - r,
                    y + r * 0.8);
      break;
    case SvgShape::kTriangleDown:
      append_printf(d, "M%.1f %.1f L%.1f %.1f L%.1f %.1f Z", x, y + r, x + r, y - r * 0.8, x - r,
                    y - r * 0.8);
      break;
    case SvgShape::kCross: {
      // Half the thickness of the arms. The twelve points run clockwise around the outline from
      // the top left of the upper arm, so the cross can be filled like the other shapes.
      const double w = r * 0.35;
      append_printf(d,
                    "M%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f "
                    "%.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f L%.1f %.1f Z",
                    x - w, y - r, x + w, y - r, x + w, y - w, x + r, y - w, x + r, y + w, x + w,
                    y + w, x + w, y + r, x - w, y + r, x - w, y + w, x - r, y + w, x - r, y - w,
                    x - w, y - w);
      break;
    }
  }
  return d;
}

// The dash of a line: its own pattern, else "5 3" when dashed, else none.
std::string dash_attribute(const std::string& dash, bool dashed) {
  // The attribute begins with a space because callers print it directly after the preceding one; a
  // solid line gets no attribute at all.
  const std::string d = !dash.empty() ? dash : dashed ? "5 3" : "";
  return d.empty() ? "" : " stroke-dasharray=\"" + html_escape(d) + "\"";
}

// The data bounds and the pixel frame of a chart.
struct Frame {
  // x1 must differ from x0 and y1 from y0, since px and py divide by the difference; frame_of
  // calls widen on both pairs for this.
  double x0 = 0, x1 = 1, y0 = 0, y1 = 1;            // data
  double left = 0, right = 0, top = 0, bottom = 0;  // pixels
  bool has_data = false;
  double px(double x) const {
    // Clamping puts a value outside fixed axis bounds on the edge of the plot, so nothing is drawn
    // over the labels or the legend.
    const double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
    return left + t * (right - left);
  }
  double py(double y) const {
    const double t = std::clamp((y - y0) / (y1 - y0), 0.0, 1.0);
    return bottom - t * (bottom - top);
  }
};

// Rounds the raw step to 1, 2, 5 or 10 times a power of ten. For 0 to 37 with target 5, raw is
// 7.4, mag 1 and f 7.4, which gives 5; for 0 to 100, raw is 20, mag 10 and f 2, which gives 20.
// The result 0 means that no step could be found, and callers must test for it.
double tick_step(double lo, double hi, int target) {
  const double raw = (hi - lo) / std::max(1, target);
  if (!(raw > 0) || !std::isfinite(raw)) return 0;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  return (f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10) * mag;
}

// Widens a degenerate range so that it can be mapped.
void widen(double& lo, double& hi) {
  if (hi > lo) return;
  // A tenth of the value on either side, so 50 to 50 becomes 45 to 55. At zero a tenth would still
  // be zero, so 1 is used and the range becomes -1 to 1.
  const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
  lo -= d;
  hi += d;
}

// Reads the chart's data, fixed bounds, title and size, so the same chart gives the same frame on
// every call. The data bounds are settled first, then the pixels left over by the title and the
// legend.
Frame frame_of(const SvgChart& c) {
  Range xr, yr;
  for (const SvgBand& b : c.bands) {
    const size_t n = std::min({b.x.size(), b.lo.size(), b.hi.size()});
    for (size_t i = 0; i < n; ++i) {
      // A point counts only if all its values are finite, the same rule as in band_path and
      // path_of, so a point that is not drawn cannot stretch the axes.
      if (!std::isfinite(b.x[i]) || !std::isfinite(b.lo[i]) || !std::isfinite(b.hi[i])) continue;
      xr.take(b.x[i]);
      yr.take(b.lo[i]);
      yr.take(b.hi[i]);
    }
  }
  for (const SvgLine& l : c.lines) {
    const size_t n = std::min(l.x.size(), l.y.size());
    for (size_t i = 0; i < n; ++i) {
      if (!std::isfinite(l.x[i]) || !std::isfinite(l.y[i])) continue;
      xr.take(l.x[i]);
      yr.take(l.y[i]);
    }
  }
  Frame f;
  f.has_data = !xr.empty();
  // A finite bound in the chart wins over the data. An automatic x axis fits the data closely,
  // while an automatic y axis starts at 0 unless the data go below it.
  f.x0 = std::isfinite(c.xmin) ? c.xmin : (xr.empty() ? 0 : xr.lo);
  f.x1 = std::isfinite(c.xmax) ? c.xmax : (xr.empty() ? 1 : xr.hi);
  f.y0 = std::isfinite(c.ymin) ? c.ymin : (yr.empty() ? 0 : std::min(0.0, yr.lo));
  f.y1 = std::isfinite(c.ymax) ? c.ymax : (yr.empty() ? 1 : yr.hi);
  widen(f.x0, f.x1);
  widen(f.y0, f.y1);
  // Automatic bounds end on a tick.
  const double ys = tick_step(f.y0, f.y1, 5);
  // For 0 to 37 the step is 5 and the top becomes 40. The 1e-9 keeps a bound that already lies on
  // a tick from being pushed one step further by a rounding error in the division. Bounds fixed by
  // the chart are left as they are.
  if (ys > 0) {
    if (!std::isfinite(c.ymin)) f.y0 = std::floor(f.y0 / ys + 1e-9) * ys;
    if (!std::isfinite(c.ymax)) f.y1 = std::ceil(f.y1 / ys - 1e-9) * ys;
  }
  const int rows = legend_rows(legend_items(c));
  f.left = kLeft;
  f.right = c.width - kRight;
  f.top = kTop + kTitleLine * static_cast<double>(title_layout(c.title, c.width).lines.size() - 1);
  // The chart's height is fixed, so legend rows shrink the plot instead of enlarging the picture.
  f.bottom = c.height - kBottom - kLegendRow * rows;
  // Keeps at least 10 px of plot when the title and the legend use up the height, so that top and
  // bottom cannot cross.
  if (f.bottom < f.top + 10) f.bottom = f.top + 10;
  return f;
}

// The tick label of value v on an axis of step `step`: as many decimals as
// the step needs, and no "-0".
std::string tick_label(double v, double step) {
  // A step of 0.05 has a log10 of about -1.3, floored to -2, hence two decimals; a step of 20
  // gives a negative count, raised to 0. The 1e-9 guards exact powers of ten, whose logarithm may
  // come out just under the whole number. The step must be positive.
  const int dec = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
  std::string s;
  append_printf(s, "%.*f", dec, v);
  // A small negative value can round to "-0.0"; the sign goes when nothing but zeros and the point
  // follow it.
  if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// A point that is not finite lifts the pen, and the next good one starts a new piece with M, so a
// gap in the data stays a gap and is not bridged. The y values 1, NaN, 2, 3 give M, M, L. The
// longer vector's surplus is ignored.
std::string path_of(const Frame& f, const std::vector<double>& x, const std::vector<double>& y) {
  std::string d;
  bool pen = false;
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) {
      pen = false;
      continue;
    }
    if (!d.empty()) d += ' ';
    append_printf(d, "%s%.1f %.1f", pen ? "L" : "M", f.px(x[i]), f.py(y[i]));
    pen = true;
  }
  return d;
}

// One closed polygon per run of points whose x, lo and hi are finite: along
// hi forwards, then along lo backwards.
std::string band_path(const Frame& f, const SvgBand& b) {
  std::string d;
  const size_t n = std::min({b.x.size(), b.lo.size(), b.hi.size()});
  size_t i = 0;
  while (i < n) {
    while (i < n && !(std::isfinite(b.x[i]) && std::isfinite(b.lo[i]) && std::isfinite(b.hi[i])))
      ++i;
    size_t j = i;
    while (j < n && std::isfinite(b.x[j]) && std::isfinite(b.lo[j]) && std::isfinite(b.hi[j])) ++j;
    if (j > i) {
      if (!d.empty()) d += ' ';
      for (size_t k = i; k < j; ++k)
        append_printf(d, "%s%.1f %.1f ", k == i ? "M" : "L", f.px(b.x[k]), f.py(b.hi[k]));
      // The test compares k before decrementing it, so the loop visits j - 1 down to i and ends
      // correctly at i = 0 although size_t cannot go negative.
      for (size_t k = j; k-- > i;) append_printf(d, "L%.1f %.1f ", f.px(b.x[k]), f.py(b.lo[k]));
      d += 'Z';
    }
    i = j;
  }
  return d;
}

}  // namespace

// Formats into a fixed buffer first; vsnprintf returns the full length needed, so a longer text,
// such as a path with many points, is formatted again into a string of exactly that size. A
// formatting error leaves s unchanged. Text from outside belongs in the arguments, not in fmt.
void append_printf(std::string& s, const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    s.append(buf, static_cast<size_t>(n));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first pass has used up the argument list, so it must be started again before the second.
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  s += big;
}

namespace {

// The lines of a chart's title, centred over its width, bold.
void append_title(std::string& s, const TitleLayout& tl, int width) {
  // Baselines at 20 and, for a second line, 35; frame_of and svg_forest move their content down by
  // the same kTitleLine per extra line.
  for (size_t n = 0; n < tl.lines.size(); ++n)
    append_printf(s,
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"%.3g\" font-weight=\"bold\" "
                  "text-anchor=\"middle\">%s</text>\n",
                  width / 2.0, 20 + kTitleLine * static_cast<double>(n), tl.px,
                  html_escape(tl.lines[n]).c_str());
}

}  // namespace

// The ticks lie within lo and hi, ends included. For 50 to 95 with target 6, raw is 7.5, the step
// 10 and the ticks 50, 60, 70, 80, 90. Bounds that are not finite or are reversed give an empty
// list; equal bounds are widened first.
std::vector<double> nice_ticks(double lo, double hi, int target) {
  std::vector<double> t;
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo > hi) return t;
  widen(lo, hi);
  const double step = tick_step(lo, hi, target);
  if (!(step > 0)) return t;
  // Each tick is an integer multiple of the step, so that 0.1 * 3 prints
  // as 0.3 and no error accumulates.
  const double first = std::ceil(lo / step - 1e-9);
  const double last = std::floor(hi / step + 1e-9);
  // The limit of 100 bounds the output whatever target is asked for.
  for (double m = first; m <= last && t.size() < 100; m += 1) t.push_back(m * step);
  return t;
}

// The axes come from the chart alone: x and y do not widen them, and points beyond them are
// clamped to the edge. The path matches the pixels of svg_chart only if the same chart is passed
// to both.
std::string svg_line_path(const SvgChart& chart, const std::vector<double>& x,
                          const std::vector<double>& y) {
  return path_of(frame_of(chart), x, y);
}

// Paints the background, title, grid, bands, lines and legend in that order. Bands go before
// lines, so a filled area does not cover a curve.
std::string svg_chart(const SvgChart& c) {
  const Frame f = frame_of(c);
  std::string s;
  append_printf(
      s,
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"%s\" font-family=\"sans-serif\">\n",
      c.width, c.height, c.width, c.height, html_escape(c.title).c_str());
  append_printf(s, "<title>%s</title>\n", html_escape(c.title).c_str());
  if (!c.desc.empty()) append_printf(s, "<desc>%s</desc>\n", html_escape(c.desc).c_str());
  append_printf(s, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n", c.width,
                c.height);
  // A title wider than the chart (long state names, a group label) is set in
  // a smaller font, or in two lines, rather than cut at the edges.
  const TitleLayout tl = title_layout(c.title, c.width);
  append_title(s, tl, c.width);
  // Grid and ticks.
  const std::vector<double> xt = nice_ticks(f.x0, f.x1, 6);
  const std::vector<double> yt = nice_ticks(f.y0, f.y1, 5);
  // The label's decimals follow from the distance between the drawn ticks; a single tick has no
  // distance, and 1 stands in, which prints whole numbers.
  const double xs = xt.size() > 1 ? xt[1] - xt[0] : 1, ys = yt.size() > 1 ? yt[1] - yt[0] : 1;
  s += "<g font-size=\"11\" fill=\"#333\">\n";
  for (const double v : xt) {
    const double x = f.px(v);
    append_printf(s, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>",
                  x, f.top, x, f.bottom);
    append_printf(s, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", x,
                  f.bottom + 14, tick_label(v, xs).c_str());
  }
  for (const double v : yt) {
    const double y = f.py(v);
    append_printf(s, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e4e4e4\"/>",
                  f.left, y, f.right, y);
    append_printf(s, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>\n", f.left - 4,
                  y + 4, tick_label(v, ys).c_str());
  }
  s += "</g>\n";
  append_printf(s,
                "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" "
                "stroke=\"#888\"/>\n",
                f.left, f.top, f.right - f.left, f.bottom - f.top);
  // Axis labels.
  append_printf(s,
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">%s</text>\n",
                (f.left + f.right) / 2, f.bottom + 32, html_escape(c.xlabel).c_str());
  append_printf(s,
                "<text x=\"14\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\" "
                "transform=\"rotate(-90 14 %.1f)\">%s</text>\n",
                (f.top + f.bottom) / 2, (f.top + f.bottom) / 2, html_escape(c.ylabel).c_str());
  // The data.
  for (const SvgBand& b : c.bands) {
    const std::string d = band_path(f, b);
    if (d.empty()) continue;
    append_printf(s, "<path d=\"%s\" fill=\"%s\" fill-opacity=\"%.2f\" stroke=\"none\"/>\n",
                  d.c_str(), html_escape(b.color).c_str(), b.opacity);
  }
  for (const SvgLine& l : c.lines) {
    // A series with markers is drawn as points without a connecting line, so its dash settings
    // have no effect.
    if (l.markers) {
      const size_t n = std::min(l.x.size(), l.y.size());
      std::string d;
      // Each marker a small shape, all in one path.
      for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(l.x[i]) || !std::isfinite(l.y[i])) continue;
        if (!d.empty()) d += ' ';
        d += marker_path(l.shape, f.px(l.x[i]), f.py(l.y[i]), 3);
      }
      if (!d.empty())
        append_printf(s, "<path d=\"%s\" fill=\"%s\" stroke=\"none\"/>\n", d.c_str(),
                      html_escape(l.color).c_str());
      continue;
    }
    const std::string d = path_of(f, l.x, l.y);
    if (d.empty()) continue;
    append_printf(s, "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"1.8\"%s/>\n",
                  d.c_str(), html_escape(l.color).c_str(), dash_attribute(l.dash, l.dashed).c_str());
  }
  if (!f.has_data)
    append_printf(
        s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">no data</text>\n",
        (f.left + f.right) / 2, (f.top + f.bottom) / 2);
  // The legend, under the axis label.
  const std::vector<LegendItem> items = legend_items(c);
  if (!items.empty()) {
    s += "<g font-size=\"11\">\n";
    for (const LegendItem& it : items) {
      // The last row's baseline ends 8 px above the lower edge: frame_of set bottom to height - 48
      // - 18 * rows, and adding 58 + 18 * (rows - 1) gives height - 8. This holds unless the plot
      // was kept at its minimum of 10 px. Changing one of these offsets means changing the other.
      const double x = f.left + it.x, y = f.bottom + 58 + kLegendRow * it.row;
      const std::string col = html_escape(it.color);
      if (it.band)
        append_printf(s,
                      "<rect x=\"%.1f\" y=\"%.1f\" width=\"20\" height=\"10\" fill=\"%s\" "
                      "fill-opacity=\"0.35\"/>",
                      x, y - 9, col.c_str());
      else if (it.markers)
        append_printf(s, "<path d=\"%s\" fill=\"%s\"/>",
                      marker_path(it.shape, x + 10, y - 4, 3.5).c_str(), col.c_str());
      else
        append_printf(s,
                      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                      "stroke-width=\"2\"%s/>",
                      x, y - 4, x + 20, y - 4, col.c_str(), dash_attribute(it.dash, it.dashed).c_str());
      append_printf(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + 26, y,
                    html_escape(it.label).c_str());
    }
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}

// Repeats after six shapes and accepts negative numbers: -1 % 6 is -1 in C++, and adding 6 gives
// index 5, the cross. The 6 must equal the length of the table.
SvgShape shape_of(int n) {
  constexpr SvgShape kShapes[] = {SvgShape::kCircle,   SvgShape::kSquare,       SvgShape::kTriangle,
                                  SvgShape::kDiamond,  SvgShape::kTriangleDown, SvgShape::kCross};
  return kShapes[((n % 6) + 6) % 6];
}

// Wraps like shape_of, so the same n gives a matching pair of shape and dash. Index 0 is the empty
// pattern, a solid line.
std::string dash_of(int n) {
  const char* const kDashes[] = {"", "7 3", "2 2", "9 3 2 3", "4 4", "1 3"};
  return kDashes[((n % 6) + 6) % 6];
}

// Works out the x range, the label column, the legend and the y of every row before it writes
// anything, because the svg element needs the final height at the start. The vectors of a series
// may be shorter than the rows; missing entries count as absent values.
std::string svg_forest(const SvgForest& c) {
  constexpr double kRow = 18, kHeading = 18, kAxis = 40;
  const size_t nrows = c.rows.size();
  const auto heading = [&](size_t r) {
    return r < c.headings.size() ? c.headings[r] : std::string();
  };
  // The x range: every finite point and bound, and 0.
  Range xr;
  for (const SvgForestSeries& se : c.series)
    for (size_t r = 0; r < nrows; ++r)
      for (const std::vector<double>* v : {&se.est, &se.lo, &se.hi})
        if (r < v->size()) xr.take((*v)[r]);
  const bool has_data = !xr.empty();
  double x0 = std::isfinite(c.xmin) ? c.xmin : (xr.empty() ? 0 : std::min(0.0, xr.lo));
  double x1 = std::isfinite(c.xmax) ? c.xmax : (xr.empty() ? 1 : xr.hi);
  widen(x0, x1);
  const double step = tick_step(x0, x1, 5);
  // Only an automatic upper bound is rounded out to a tick; the lower one stays at 0 or at the
  // smallest value.
  if (step > 0 && !std::isfinite(c.xmax)) x1 = std::ceil(x1 / step - 1e-9) * step;
  // The label column is as wide as the longest label (11 px characters), at
  // most 45 % of the chart.
  size_t longest = 0;
  for (const std::string& l : c.rows) longest = std::max(longest, utf8_length(l));
  // With 600 px and a longest label of 20 characters the column is 12 + 120 + 8 = 140 px. The cap
  // of 270 + 8 is reached beyond 43 characters.
  const double left =
      std::min(0.45 * c.width, 12 + kCharWidth * static_cast<double>(longest)) + 8;
  const double right = c.width - kRight;
  const TitleLayout tl = title_layout(c.title, c.width);
  // The legend under the title, where it is seen with the first rows, in
  // rows of the chart's width.
  const double legend_top = 20 + kTitleLine * static_cast<double>(tl.lines.size() - 1) + 20;
  std::vector<double> lx;
  std::vector<int> lrow;
  {
    double x = 0;
    int row = 0;
    for (const SvgForestSeries& se : c.series) {
      const double w = 18 + kCharWidth * static_cast<double>(utf8_length(se.label)) + 10;
      // The entries are drawn from x = 8, so a limit of width - 16 leaves 8 px free at the right
      // as well.
      if (x > 0 && x + w > c.width - 16) {
        x = 0;
        ++row;
      }
      lx.push_back(x);
      lrow.push_back(row);
      x += w;
    }
  }
  // This local hides the function legend_rows for the rest of the body.
  const int legend_rows = lrow.empty() ? 0 : lrow.back() + 1;
  const double top = legend_top + kLegendRow * (legend_rows - 1) + 12;
  // The y of each row's middle, the headings between them.
  std::vector<double> ymid(nrows);
  std::vector<std::pair<double, std::string>> heads;
  double y = top;
  for (size_t r = 0; r < nrows; ++r) {
    // A heading is written where it differs from that of the row before, so rows of one group must
    // be adjacent or the heading appears again. With top at 52 and a heading on row 0, its
    // baseline is 65, and the first two rows are centred at 79 and 97.
    if (!heading(r).empty() && (r == 0 || heading(r) != heading(r - 1))) {
      heads.emplace_back(y + kHeading - 5, heading(r));
      y += kHeading;
    }
    ymid[r] = y + kRow / 2;
    y += kRow;
  }
  const double bottom = y;
  const int height = static_cast<int>(std::ceil(bottom + kAxis + 6));
  const auto px = [&](double v) {
    return left + std::clamp((v - x0) / (x1 - x0), 0.0, 1.0) * (right - left);
  };
  std::string s;
  append_printf(s,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart forest\" width=\"%d\" "
                "height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\" aria-label=\"%s\" "
                "font-family=\"sans-serif\">\n",
                c.width, height, c.width, height, html_escape(c.title).c_str());
  append_printf(s, "<title>%s</title>\n", html_escape(c.title).c_str());
  if (!c.desc.empty()) append_printf(s, "<desc>%s</desc>\n", html_escape(c.desc).c_str());
  append_printf(s, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#fff\"/>\n", c.width,
                height);
  append_title(s, tl, c.width);
  // Every second row shaded, then the grid and the ticks.
  for (size_t r = 1; r < nrows; r += 2)
    append_printf(s, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"#f4f4f8\"/>\n",
                  4.0, ymid[r] - kRow / 2, c.width - 4.0 - kRight / 2, kRow);
  const std::vector<double> xt = nice_ticks(x0, x1, 5);
  const double xs = xt.size() > 1 ? xt[1] - xt[0] : 1;
  s += "<g font-size=\"11\" fill=\"#333\">\n";
  for (const double v : xt) {
    const double x = px(v);
    append_printf(s, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#e0e0e0\"/>",
                  x, top, x, bottom);
    append_printf(s, "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\">%s</text>\n", x,
                  bottom + 14, tick_label(v, xs).c_str());
  }
  s += "</g>\n";
  append_printf(s,
                "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#888\"/>\n", left,
                bottom, right, bottom);
  append_printf(s,
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">%s</text>\n",
                (left + right) / 2, bottom + 30, html_escape(c.xlabel).c_str());
  for (const auto& [hy, text] : heads)
    append_printf(s, "<text x=\"8\" y=\"%.1f\" font-size=\"12\" font-weight=\"bold\">%s</text>\n",
                  hy, html_escape(text).c_str());
  // The rows: the label, then per series its whisker and its point, the
  // series spread a little apart vertically so that none hides another.
  const double spread = c.series.size() > 1 ? std::min(3.5, 12.0 / static_cast<double>(c.series.size())) : 0;
  for (size_t r = 0; r < nrows; ++r) {
    append_printf(s, "<g class=\"forest-row\" data-row=\"%zu\">", r + 1);
    append_printf(s, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"11\" text-anchor=\"end\">%s</text>",
                  left - 6, ymid[r] + 4, html_escape(c.rows[r]).c_str());
    for (size_t n = 0; n < c.series.size(); ++n) {
      const SvgForestSeries& se = c.series[n];
      const double yy =
          ymid[r] + spread * (static_cast<double>(n) - static_cast<double>(c.series.size() - 1) / 2.0);
      const double e = r < se.est.size() ? se.est[r] : NAN;
      const double lo = r < se.lo.size() ? se.lo[r] : NAN;
      const double hi = r < se.hi.size() ? se.hi[r] : NAN;
      const std::string col = html_escape(se.color);
      // The whisker needs both bounds but the point does not depend on them, so an estimate
      // without an interval still shows. The point is written second and lies over its whisker.
      if (std::isfinite(lo) && std::isfinite(hi))
        append_printf(s,
                      "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"%s\" "
                      "stroke-width=\"1.3\"/>",
                      px(lo), yy, px(hi), yy, col.c_str());
      if (std::isfinite(e))
        append_printf(s, "<path d=\"%s\" fill=\"%s\"/>", marker_path(se.shape, px(e), yy, 3.5).c_str(),
                      col.c_str());
    }
    s += "</g>\n";
  }
  if (!has_data)
    append_printf(s,
                  "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">no "
                  "data</text>\n",
                  (left + right) / 2, (top + bottom) / 2);
  if (!c.series.empty()) {
    s += "<g font-size=\"11\">\n";
    for (size_t n = 0; n < c.series.size(); ++n) {
      // Uses the positions found during layout, one per series in the same order, so lx and lrow
      // must have as many entries as c.series.
      const double x = 8 + lx[n], yy = legend_top + kLegendRow * lrow[n];
      append_printf(s, "<path d=\"%s\" fill=\"%s\"/>",
                    marker_path(c.series[n].shape, x + 6, yy - 4, 4).c_str(),
                    html_escape(c.series[n].color).c_str());
      append_printf(s, "<text x=\"%.1f\" y=\"%.1f\">%s</text>\n", x + 16, yy,
                    html_escape(c.series[n].label).c_str());
    }
    s += "</g>\n";
  }
  s += "</svg>\n";
  return s;
}

}  // namespace movra
