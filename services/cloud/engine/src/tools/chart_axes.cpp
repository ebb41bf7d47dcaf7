#include "tools/chart_axes.hpp"

#include <algorithm>
#include <cmath>

namespace zavo::engine::detail {

namespace {

// A straight run of dark pixels: along a row (horizontal) or a column.
struct Segment {
  double across = 0;  // the row (or column) of its centre line
  int start = 0, end = 0;
  int thickness = 1;
  [[nodiscard]] int length() const { return end - start + 1; }
};

bool dark(const Raster& img, int x, int y) { return ink(img.at(x, y)) >= 0.3; }

// The longest run of dark pixels along line `i` (a row when `rows`), with
// gaps of a pixel or two (anti-aliasing, a tick crossing) bridged.
std::pair<int, int> longest_run(const Raster& img, int i, bool rows) {
  const int n = rows ? img.width : img.height;
  int best_start = 0, best_len = 0, start = -1, last = -10;
  for (int k = 0; k < n; ++k) {
    const bool d = rows ? dark(img, k, i) : dark(img, i, k);
    if (!d) continue;
    if (k - last > 3) start = k;
    last = k;
    if (k - start + 1 > best_len) {
      best_len = k - start + 1;
      best_start = start;
    }
  }
  return {best_start, best_start + best_len - 1};
}

// The long lines one way: neighbouring lines that each hold a long run
// merge into one, its centre weighted by ink.
std::vector<Segment> long_lines(const Raster& img, bool rows) {
  const int count = rows ? img.height : img.width;
  const int along = rows ? img.width : img.height;
  const int min_len = std::max(20, along * 3 / 10);
  std::vector<Segment> out;
  Segment cur;
  double weight = 0, weighted = 0;
  bool open = false;
  auto close = [&] {
    if (open && weight > 0) {
      cur.across = weighted / weight;
      out.push_back(cur);
    }
    open = false;
  };
  for (int i = 0; i < count; ++i) {
    const auto [s, e] = longest_run(img, i, rows);
    if (e - s + 1 < min_len) {
      close();
      continue;
    }
    double w = 0;
    for (int k = s; k <= e; ++k) w += rows ? ink(img.at(k, i)) : ink(img.at(i, k));
    if (!open) {
      cur = Segment{0, s, e, 0};
      weight = weighted = 0;
      open = true;
    }
    cur.start = std::min(cur.start, s);
    cur.end = std::max(cur.end, e);
    cur.thickness++;
    weight += w;
    weighted += w * i;
  }
  close();
  return out;
}

// Tick marks along one axis: for each position along it, how far ink runs
// out from the axis line on either side; neighbouring positions with ink
// form one tick, at their ink-weighted centre.
void ticks_along(const Raster& img, const PlotBox& box, bool x_axis, std::vector<double>& major,
                 std::vector<double>& minor) {
  const double half = box.line_width / 2 + 0.5;
  const int reach = 25;
  const int from = static_cast<int>(std::floor(x_axis ? box.left - 2 : box.top - 2));
  const int to = static_cast<int>(std::ceil(x_axis ? box.right + 2 : box.bottom + 2));
  const double line = x_axis ? box.bottom : box.left;
  const int outer = static_cast<int>(std::ceil(line + half));
  const int inner = static_cast<int>(std::floor(line - half));
  const int limit = x_axis ? img.height : img.width;
  const int span = x_axis ? img.width : img.height;
  auto px = [&](int along, int across) {
    return x_axis ? img.at(along, across) : img.at(across, along);
  };
  struct Tick {
    double centre;
    int length;
  };
  std::vector<Tick> ticks;
  int run_start = -1, run_len = 0;
  double w_sum = 0, w_pos = 0;
  auto flush = [&](int k) {
    if (run_start >= 0 && w_sum > 0 && k - run_start <= 4)
      ticks.push_back({w_pos / w_sum, run_len});
    run_start = -1;
    run_len = 0;
    w_sum = w_pos = 0;
  };
  for (int k = std::max(0, from); k <= std::min(span - 1, to); ++k) {
    int out_len = 0;
    for (int d = outer; d < std::min(limit, outer + reach) && ink(px(k, d)) >= 0.3; ++d) ++out_len;
    int in_len = 0;
    for (int d = inner; d >= std::max(0, inner - reach) && ink(px(k, d)) >= 0.3; --d) ++in_len;
    // a line that runs on past the reach is the other axis or a frame, not a tick
    if (out_len >= reach) out_len = 0;
    if (in_len >= reach) in_len = 0;
    const int len = std::max(out_len, in_len);
    if (len < 2) {
      flush(k);
      continue;
    }
    if (run_start < 0) run_start = k;
    double w = 0;
    const int base = out_len >= in_len ? outer : inner;
    const int dir = out_len >= in_len ? 1 : -1;
    for (int d = 0; d < len; ++d) w += ink(px(k, base + dir * d));
    w_sum += w;
    w_pos += w * k;
    run_len = std::max(run_len, len);
  }
  flush(span);
  int longest = 0;
  for (const auto& t : ticks) longest = std::max(longest, t.length);
  for (const auto& t : ticks) {
    (t.length * 10 >= longest * 7 ? major : minor).push_back(t.centre);
  }
  // rows count down the picture: the y ticks go bottom to top
  if (!x_axis) {
    std::reverse(major.begin(), major.end());
    std::reverse(minor.begin(), minor.end());
  }
}

// How far a tick mark may run past the corner: a few points at the
// picture's resolution.
double box_slack(const Raster& img) { return std::max(img.width, img.height) / 60.0; }

}  // namespace

double ink(Rgb c) {
  const int hi = std::max({c.r, c.g, c.b});
  const int lo = std::min({c.r, c.g, c.b});
  if (hi - lo > 60) return 0;  // coloured
  const double luminance = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
  return std::clamp((200.0 - luminance) / 170.0, 0.0, 1.0);
}

std::optional<PlotBox> detect_axis_box(const Raster& image) {
  if (image.width < 20 || image.height < 20) return std::nullopt;
  const std::vector<Segment> horizontal = long_lines(image, true);
  const std::vector<Segment> vertical = long_lines(image, false);
  if (horizontal.empty() || vertical.empty()) return std::nullopt;
  // the x axis: the longest horizontal line, the lowest among equals
  const Segment* bottom = nullptr;
  for (const auto& h : horizontal) {
    if (!bottom || h.length() > bottom->length() + 2 ||
        (std::abs(h.length() - bottom->length()) <= 2 && h.across > bottom->across))
      bottom = &h;
  }
  const Segment* left = nullptr;
  for (const auto& v : vertical) {
    if (!left || v.length() > left->length() + 2 ||
        (std::abs(v.length() - left->length()) <= 2 && v.across < left->across))
      left = &v;
  }
  // they must meet at the corner (tick marks there may stick out a little)
  const double slack = 8 + box_slack(image);
  if (bottom->start > left->across + 6 || bottom->start < left->across - slack ||
      left->end < bottom->across - 6 || left->end > bottom->across + slack)
    return std::nullopt;
  PlotBox box;
  box.left = left->across;
  box.bottom = bottom->across;
  box.right = bottom->end;
  box.top = left->start;
  // a frame: its right and top lines give those sides more exactly
  for (const auto& v : vertical) {
    if (&v != left && std::abs(v.across - box.right) <= 4 && v.length() * 10 >= left->length() * 8)
      box.right = v.across;
  }
  for (const auto& h : horizontal) {
    if (&h != bottom && std::abs(h.across - box.top) <= 4 &&
        h.length() * 10 >= bottom->length() * 8)
      box.top = h.across;
  }
  box.line_width = std::max(1, std::max(bottom->thickness, left->thickness));
  if (box.right - box.left < 10 || box.bottom - box.top < 10) return std::nullopt;
  return box;
}

AxisTicks detect_ticks(const Raster& image, const PlotBox& box) {
  AxisTicks t;
  ticks_along(image, box, true, t.x_major, t.x_minor);
  ticks_along(image, box, false, t.y_major, t.y_minor);
  return t;
}

}  // namespace zavo::engine::detail
