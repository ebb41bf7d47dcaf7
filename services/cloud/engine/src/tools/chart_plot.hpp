// What a curve becomes for the user: a CSV that a Brazilian spreadsheet opens
// as it is (";" between columns, "," before decimals) and an SVG chart with
// axes and ticks, logarithmic where asked.
#pragma once

#include <string>
#include <vector>

namespace zavo::engine::detail {

// "1234,5": the decimal comma, up to `digits` significant digits.
std::string decimal_comma(double v, int digits = 7);

// "x;y" then one line per point, to `digits` significant digits: a computed
// curve keeps its precision, a series read off a picture only what it has.
std::string series_csv(const std::vector<double>& x, const std::vector<double>& y,
                       const std::string& x_name = "x", const std::string& y_name = "y",
                       int digits = 7);

struct PlotStyle {
  std::string title;
  std::string x_label = "x";
  std::string y_label = "y";
  bool log_x = false;
  bool log_y = false;
};

// Tick values for an axis over [lo, hi]: round steps (1, 2, 5 × 10^n) on a
// linear axis, the decades (and 2 and 5 within few decades) on a log axis.
std::vector<double> axis_ticks(double lo, double hi, bool log_scale);

// The chart as a standalone SVG; a log axis needs every value above zero
// (std::invalid_argument otherwise).
std::string curve_svg(const std::vector<double>& x, const std::vector<double>& y,
                      const PlotStyle& style);

}  // namespace zavo::engine::detail
