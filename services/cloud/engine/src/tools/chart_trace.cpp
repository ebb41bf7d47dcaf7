#include "tools/chart_trace.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace zavo::engine::detail {

namespace {

// A vertical run of the colour in one column, its centre weighted by how
// close each pixel is to the colour (anti-aliased edges count less).
struct Run {
  double centre = 0;
  int first = 0, last = 0;
};

struct Inner {
  int x0, x1, y0, y1;
};

// Inside the box, clear of the axis lines themselves.
Inner inner_of(const Raster& img, const PlotBox& box) {
  const int margin = static_cast<int>(std::ceil(box.line_width / 2)) + 1;
  return {std::max(0, static_cast<int>(std::ceil(box.left)) + margin),
          std::min(img.width - 1, static_cast<int>(std::floor(box.right)) - margin),
          std::max(0, static_cast<int>(std::ceil(box.top)) + margin),
          std::min(img.height - 1, static_cast<int>(std::floor(box.bottom)) - margin)};
}

std::vector<Run> runs_in(const Raster& img, const Inner& in, int x, Rgb colour, double tolerance) {
  std::vector<Run> out;
  double w_sum = 0, w_pos = 0;
  int first = -1, last = -10;
  auto close = [&] {
    if (first >= 0 && w_sum > 0) out.push_back({w_pos / w_sum, first, last});
    first = -1;
    w_sum = w_pos = 0;
  };
  for (int y = in.y0; y <= in.y1; ++y) {
    const double d = colour_distance(img.at(x, y), colour);
    if (d > tolerance) continue;
    if (y - last > 2) close();
    if (first < 0) first = y;
    last = y;
    const double w = 1.0 - d / (tolerance + 1);
    w_sum += w;
    w_pos += w * y;
  }
  close();
  return out;
}

// The run nearest to where the curve is expected, within `reach` rows.
const Run* nearest(const std::vector<Run>& runs, double expected, double reach) {
  const Run* best = nullptr;
  double best_d = reach;
  for (const auto& r : runs) {
    // a steep stretch is a long run: its distance is to its nearest end
    const double d = expected < r.first  ? r.first - expected
                     : expected > r.last ? expected - r.last
                                         : 0.0;
    if (d <= best_d) {
      best_d = d;
      best = &r;
    }
  }
  return best;
}

// Follows the curve from (x, y) one column at a time in direction `dir`.
// Where the curve meets another of its colour, their runs merge into one
// longer than the curve's own stroke: there the curve goes on as it was
// heading, so that it leaves the meeting on its own side.
void follow(const Raster& img, const Inner& in, Rgb colour, double tolerance, int x, double y,
            int dir, std::map<int, double>& out) {
  // the heading comes from the last columns where the curve was alone, so
  // that one column that already touches another curve cannot turn it
  std::deque<std::pair<int, double>> recent{{x, y}};
  double prev = y, slope = 0;
  double stroke = -1;  // the run length of the curve alone, beyond its slope
  int last_x = x;
  for (int cx = x + dir; cx >= in.x0 && cx <= in.x1; cx += dir) {
    const int gap = std::abs(cx - last_x);
    if (gap > 12) break;  // the curve ends here, or leaves the box
    const std::vector<Run> runs = runs_in(img, in, cx, colour, tolerance);
    const double expected = prev + slope * gap;
    const Run* r = nearest(runs, expected, 6 + std::fabs(slope) * 2 * gap);
    if (!r) continue;
    const double length = r->last - r->first + 1;
    const bool merged = stroke > 0 && length > stroke + std::fabs(slope) + 2 &&
                        expected >= r->first - 1 && expected <= r->last + 1;
    double row = r->centre;  // along a steep stretch the curve crosses the whole run
    if (merged) {
      row = std::clamp(expected, static_cast<double>(r->first), static_cast<double>(r->last));
    } else {
      const double own = std::max(1.0, length - std::fabs(slope));
      stroke = stroke < 0 ? own : 0.8 * stroke + 0.2 * own;
      recent.emplace_back(cx, row);
      if (recent.size() > 8) recent.pop_front();
      if (recent.size() > 1) {
        slope = (recent.back().second - recent.front().second) /
                std::abs(recent.back().first - recent.front().first);
      }
    }
    prev = row;
    last_x = cx;
    out[cx] = row;
  }
}

}  // namespace

double colour_distance(Rgb a, Rgb b) {
  const double dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return std::sqrt(dr * dr + dg * dg + db * db);
}

std::optional<Rgb> dominant_colour(const Raster& image, const PlotBox& box) {
  const Inner in = inner_of(image, box);
  // colours binned to 32 levels a channel; the bin's mean is the answer
  struct Bin {
    long count = 0;
    long r = 0, g = 0, b = 0;
  };
  std::map<int, Bin> bins;
  for (int y = in.y0; y <= in.y1; ++y) {
    for (int x = in.x0; x <= in.x1; ++x) {
      const Rgb c = image.at(x, y);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 80) continue;
      Bin& b = bins[(c.r / 32) * 64 + (c.g / 32) * 8 + c.b / 32];
      b.count++;
      b.r += c.r;
      b.g += c.g;
      b.b += c.b;
    }
  }
  const Bin* best = nullptr;
  for (const auto& [key, b] : bins) {
    if (!best || b.count > best->count) best = &b;
  }
  if (!best || best->count < 5) return std::nullopt;
  return Rgb{static_cast<std::uint8_t>(best->r / best->count),
             static_cast<std::uint8_t>(best->g / best->count),
             static_cast<std::uint8_t>(best->b / best->count)};
}

std::vector<PixelPoint> trace_colour(const Raster& image, const PlotBox& box, Rgb colour,
                                     double tolerance) {
  const Inner in = inner_of(image, box);
  if (in.x1 < in.x0 || in.y1 < in.y0) return {};
  // start where the curve is unambiguous: the longest stretch of columns
  // with a single run, from its middle
  int best_start = -1, best_len = 0, start = -1;
  for (int x = in.x0; x <= in.x1 + 1; ++x) {
    const bool single = x <= in.x1 && runs_in(image, in, x, colour, tolerance).size() == 1;
    if (single && start < 0) start = x;
    if (!single && start >= 0) {
      if (x - start > best_len) {
        best_len = x - start;
        best_start = start;
      }
      start = -1;
    }
  }
  if (best_start < 0) return {};
  const int seed_x = best_start + best_len / 2;
  const double seed_y = runs_in(image, in, seed_x, colour, tolerance).front().centre;
  std::map<int, double> rows{{seed_x, seed_y}};
  follow(image, in, colour, tolerance, seed_x, seed_y, 1, rows);
  follow(image, in, colour, tolerance, seed_x, seed_y, -1, rows);
  std::vector<PixelPoint> out;
  out.reserve(rows.size());
  for (const auto& [x, y] : rows) out.push_back({static_cast<double>(x), y});
  return out;
}

std::optional<Rgb> colour_near(const Raster& image, PixelPoint at, int radius) {
  const int cx = static_cast<int>(std::lround(at.x));
  const int cy = static_cast<int>(std::lround(at.y));
  std::optional<Rgb> best;
  int best_d = radius * radius + 1;
  for (int y = std::max(0, cy - radius); y <= std::min(image.height - 1, cy + radius); ++y) {
    for (int x = std::max(0, cx - radius); x <= std::min(image.width - 1, cx + radius); ++x) {
      const Rgb c = image.at(x, y);
      if (std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) < 80) continue;
      const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      if (d < best_d) {
        best_d = d;
        best = c;
      }
    }
  }
  return best;
}

std::vector<PixelPoint> trace_from_seeds(const Raster& image, const PlotBox& box,
                                         const std::vector<PixelPoint>& seeds,
                                         std::optional<Rgb> colour, double tolerance) {
  const Inner in = inner_of(image, box);
  if (seeds.empty() || in.x1 < in.x0) return {};
  if (!colour) colour = colour_near(image, seeds.front(), 8);
  if (!colour) return {};
  // each column is taken from the trace of the seed nearest to it
  std::map<int, std::pair<int, double>> best;  // column → (distance to its seed, row)
  for (const auto& s : seeds) {
    const int sx = std::clamp(static_cast<int>(std::lround(s.x)), in.x0, in.x1);
    const Run* start = nullptr;
    const std::vector<Run> runs = runs_in(image, in, sx, *colour, tolerance);
    start = nearest(runs, s.y, 10);
    if (!start) continue;
    std::map<int, double> rows{{sx, start->centre}};
    follow(image, in, *colour, tolerance, sx, start->centre, 1, rows);
    follow(image, in, *colour, tolerance, sx, start->centre, -1, rows);
    for (const auto& [x, y] : rows) {
      const int d = std::abs(x - sx);
      auto it = best.find(x);
      if (it == best.end() || d < it->second.first) best[x] = {d, y};
    }
  }
  std::vector<PixelPoint> out;
  out.reserve(best.size());
  for (const auto& [x, dy] : best) out.push_back({static_cast<double>(x), dy.second});
  return out;
}

}  // namespace zavo::engine::detail
