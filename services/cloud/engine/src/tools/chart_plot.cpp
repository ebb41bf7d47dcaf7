/*
 * Turns value pairs into semicolon CSV text and a fixed-size SVG line chart. curve_svg checks the
 * points, widens each data range with padded, and builds one Axis per direction that maps values
 * to pixels. Ticks are then computed over the widened range, so grid lines and labels share the
 * mapping the curve uses. Numbers meant for people pass through decimal_comma, while SVG
 * coordinates keep the decimal point through fixed. Nothing is kept between calls, and bad input
 * to curve_svg is reported by exception before any drawing starts.
 */
#include "tools/chart_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "zavo/markup.hpp"

namespace zavo::engine::detail {

namespace {

constexpr double kWidth = 800;
constexpr double kHeight = 560;
constexpr double kLeft = 90;
constexpr double kRight = 30;
constexpr double kTop = 50;
constexpr double kBottom = 70;

// SVG separates coordinates with commas, so these numbers must keep the decimal point and never go
// through decimal_comma.
std::string fixed(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// On a log axis lo, hi and v must all be above zero, and lo and hi must differ on either kind, or
// the division breaks down. On a log axis from 10 to 1000, v = 100 gives t = 0.5, the middle of
// the pixel span.
struct Axis {
  double lo, hi;
  bool log;
  double pixel_lo, pixel_hi;  // where lo and hi are drawn
  [[nodiscard]] double at(double v) const {
    const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo))
                         : (v - lo) / (hi - lo);
    return pixel_lo + t * (pixel_hi - pixel_lo);
  }
};

// The data's range widened to round ends, never empty.
std::pair<double, double> padded(double lo, double hi, bool log_scale) {
  if (log_scale) {
    // The small offset keeps an exact power of ten in its own decade when log10 rounds slightly
    // off. A range of 30 to 2000 becomes 10 to 10000.
    double a = std::pow(10.0, std::floor(std::log10(lo) + 1e-9));
    double b = std::pow(10.0, std::ceil(std::log10(hi) - 1e-9));
    // A single value that is itself a power of ten gives equal ends; 100 becomes 100 to 1000.
    if (b <= a) b = a * 10;
    return {a, b};
  }
  // A flat series has no step to round to, so it is widened by half its size, or by 0.5 for values
  // under 1: a constant 5 gives 2.5 to 7.5.
  if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
    const double d = std::max(1.0, std::fabs(hi)) * 0.5;
    return {lo - d, hi + d};
  }
  // Rounding out to the tick step puts both ends on ticks. For 3 to 97 the ticks are 20, 40, 60
  // and 80, the step is 20 and the range becomes 0 to 100.
  const std::vector<double> t = axis_ticks(lo, hi, false);
  const double step = t.size() > 1 ? t[1] - t[0] : (hi - lo);
  return {std::floor(lo / step + 1e-9) * step, std::ceil(hi / step - 1e-9) * step};
}

// "1000", "0,5", "2e+07": plain figures where they stay short.
std::string tick_text(double v) {
  const double a = std::fabs(v);
  if (a < 1e-12) return "0";
  return a >= 1e6 || a < 1e-4 ? decimal_comma(v, 3) : decimal_comma(v, 6);
}

}  // namespace

std::string decimal_comma(double v, int digits) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

std::string series_csv(const std::vector<double>& x, const std::vector<double>& y,
                       const std::string& x_name, const std::string& y_name, int digits) {
  std::string out = x_name + ";" + y_name + "\n";
  // Stops at the shorter of the two vectors. The names are written as they come, so the caller
  // must keep separators and line breaks out of them.
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    out += decimal_comma(x[i], digits) + ";" + decimal_comma(y[i], digits) + "\n";
  }
  return out;
}

std::vector<double> axis_ticks(double lo, double hi, bool log_scale) {
  std::vector<double> out;
  // Written as a negation so that NaN ends also leave here, along with an empty or reversed range.
  if (!(hi > lo)) return {lo};
  if (log_scale) {
    const int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
    const int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
    const bool fine = last - first <= 2;
    for (int e = first; e <= last; ++e) {
      for (double m : fine ? std::vector<double>{1, 2, 5} : std::vector<double>{1}) {
        const double v = m * std::pow(10.0, e);
        // Whole decades are generated first, then trimmed to the range. For 10 to 1000 the
        // multiples 2000 and 5000 are dropped here, while the tolerance keeps 1000 itself.
        if (v >= lo * (1 - 1e-9) && v <= hi * (1 + 1e-9)) out.push_back(v);
      }
    }
    return out;
  }
  // Aims at about six intervals: 0 to 100 gives raw 16.67 and mag 10, so 10 is too small and the
  // step becomes 20.
  const double raw = (hi - lo) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * mag;
    if (step >= raw) break;
  }
  for (double v = std::ceil(lo / step - 1e-9) * step; v <= hi + step * 1e-9; v += step) {
    // Repeated addition can leave a tiny remainder where zero should be, which would otherwise be
    // passed on as a tick value.
    out.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    // Ends the loop even if step is too small beside v for the addition to change it.
    if (out.size() > 50) break;
  }
  return out;
}

std::string curve_svg(const std::vector<double>& x, const std::vector<double>& y,
                      const PlotStyle& style) {
  // Must come first, because the minimum and maximum iterators below are dereferenced.
  if (x.empty() || x.size() != y.size()) throw std::invalid_argument("curva sem pontos");
  auto [xmin, xmax] = std::minmax_element(x.begin(), x.end());
  auto [ymin, ymax] = std::minmax_element(y.begin(), y.end());
  if (style.log_x && *xmin <= 0)
    throw std::invalid_argument("eixo x logarítmico pede todos os x maiores que zero");
  if (style.log_y && *ymin <= 0)
    throw std::invalid_argument("eixo y logarítmico pede todos os y maiores que zero");
  const auto [x0, x1] = padded(*xmin, *xmax, style.log_x);
  const auto [y0, y1] = padded(*ymin, *ymax, style.log_y);
  const Axis ax{x0, x1, style.log_x, kLeft, kWidth - kRight};
  // SVG rows grow downwards, so the low value is given the bottom pixel (490) and the high one the
  // top (50).
  const Axis ay{y0, y1, style.log_y, kHeight - kBottom, kTop};

  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(kWidth) +
                  "\" height=\"" + fixed(kHeight) + "\" viewBox=\"0 0 " + fixed(kWidth) + " " +
                  fixed(kHeight) + "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  if (!style.title.empty()) {
    s += "<text x=\"" + fixed(kWidth / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\">" +
         markup::escape(style.title) + "</text>\n";
  }
  // grid and ticks
  s += "<g stroke=\"#d9d9d9\" stroke-width=\"1\">\n";
  const std::vector<double> xt = axis_ticks(x0, x1, style.log_x);
  const std::vector<double> yt = axis_ticks(y0, y1, style.log_y);
  for (double v : xt) {
    s += "<line x1=\"" + fixed(ax.at(v)) + "\" y1=\"" + fixed(kTop) + "\" x2=\"" + fixed(ax.at(v)) +
         "\" y2=\"" + fixed(kHeight - kBottom) + "\"/>\n";
  }
  for (double v : yt) {
    s += "<line x1=\"" + fixed(kLeft) + "\" y1=\"" + fixed(ay.at(v)) + "\" x2=\"" +
         fixed(kWidth - kRight) + "\" y2=\"" + fixed(ay.at(v)) + "\"/>\n";
  }
  s += "</g>\n<g fill=\"#222222\">\n";
  for (double v : xt) {
    s += "<text x=\"" + fixed(ax.at(v)) + "\" y=\"" + fixed(kHeight - kBottom + 20) +
         "\" text-anchor=\"middle\">" + tick_text(v) + "</text>\n";
  }
  for (double v : yt) {
    s += "<text x=\"" + fixed(kLeft - 8) + "\" y=\"" + fixed(ay.at(v) + 4) +
         "\" text-anchor=\"end\">" + tick_text(v) + "</text>\n";
  }
  s += "<text x=\"" + fixed((kLeft + kWidth - kRight) / 2) + "\" y=\"" + fixed(kHeight - 22) +
       "\" text-anchor=\"middle\">" + markup::escape(style.x_label) + "</text>\n";
  s += "<text transform=\"translate(22 " + fixed((kTop + kHeight - kBottom) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + markup::escape(style.y_label) + "</text>\n";
  s += "</g>\n";
  s += "<rect x=\"" + fixed(kLeft) + "\" y=\"" + fixed(kTop) + "\" width=\"" +
       fixed(kWidth - kRight - kLeft) + "\" height=\"" + fixed(kHeight - kBottom - kTop) +
       "\" fill=\"none\" stroke=\"#222222\" stroke-width=\"1.2\"/>\n";
  s += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"";
  for (std::size_t i = 0; i < x.size(); ++i) {
    s += (i == 0 ? "" : " ") + fixed(ax.at(x[i])) + "," + fixed(ay.at(y[i]));
  }
  s += "\"/>\n</svg>\n";
  return s;
}

}  // namespace zavo::engine::detail
