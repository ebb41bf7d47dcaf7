// Where a chart's plot area is in its picture: the long straight dark lines
// of its axes (or its frame), and the tick marks along them.
#pragma once

#include <optional>
#include <vector>

#include "tools/chart_image.hpp"

namespace zavo::engine::detail {

// In the picture's pixels: columns from the left, rows from the top; the
// sides are the centres of the axis lines.
struct PlotBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  double line_width = 1;  // thickness of the axis lines, in pixels
};

struct AxisTicks {
  std::vector<double> x_major, x_minor;  // columns of the ticks under the x axis
  std::vector<double> y_major, y_minor;  // rows of the ticks beside the y axis
};

// The plot area: the longest horizontal dark line near the bottom and the
// longest vertical one near the left, closed by the frame's other sides when
// there is one. Nullopt when no pair of such lines crosses.
std::optional<PlotBox> detect_axis_box(const Raster& image);

// The tick marks on the bottom and left axes (outside or inside the box),
// major ones (the longest) apart from minor ones.
AxisTicks detect_ticks(const Raster& image, const PlotBox& box);

// How dark a pixel is from 0 (white or coloured) to 1 (black): only grey
// ink counts, so a coloured curve is never taken for an axis.
double ink(Rgb c);

}  // namespace zavo::engine::detail
