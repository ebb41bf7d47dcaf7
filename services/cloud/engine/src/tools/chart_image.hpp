// A chart's picture as RGB pixels, decoded from PNG (libpng) or JPEG
// (libjpeg), with transparency laid over white as a page shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zavo::engine::detail {

// Large enough for a page at print resolution, small enough for memory.
inline constexpr std::uint64_t kMaxChartPixels = 40'000'000;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
  [[nodiscard]] Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Nullopt when the bytes are neither PNG nor JPEG, are damaged, or the
// picture exceeds kMaxChartPixels.
std::optional<Raster> decode_image(const std::string& bytes);

}  // namespace zavo::engine::detail
