// A series read off a chart's picture: column by column inside the plot
// area, the pixels of the series' colour give the curve's row there.
#pragma once

#include <optional>
#include <vector>

#include "tools/chart_axes.hpp"
#include "tools/chart_image.hpp"

namespace zavo::engine::detail {

struct PixelPoint {
  double x = 0;  // column (the pixel's centre)
  double y = 0;  // row, to a fraction of a pixel
};

// The distance between two colours, 0 to about 441.
double colour_distance(Rgb a, Rgb b);

// The most common saturated colour inside the box (grid, text and axes are
// grey), or nullopt when there is none.
std::optional<Rgb> dominant_colour(const Raster& image, const PlotBox& box);

// One point per column where the colour appears inside the box. Where a
// column holds several separate runs of the colour (a legend's sample, a
// second curve), the one that continues the curve from its neighbours wins.
std::vector<PixelPoint> trace_colour(const Raster& image, const PlotBox& box, Rgb colour,
                                     double tolerance);

// The curve through each seed, followed left and right one column at a
// time by continuity (where it was and where it was heading), so that a
// curve that shares its colour with another, or crosses it, is kept apart.
// The colour is the one given, or the one found at the first seed.
std::vector<PixelPoint> trace_from_seeds(const Raster& image, const PlotBox& box,
                                         const std::vector<PixelPoint>& seeds,
                                         std::optional<Rgb> colour, double tolerance);

// The series' colour near a point: the saturated pixel closest to it within
// `radius`, or nullopt.
std::optional<Rgb> colour_near(const Raster& image, PixelPoint at, int radius);

}  // namespace zavo::engine::detail
