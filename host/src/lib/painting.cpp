#include "lib/painting.hpp"

#include <cstddef>
#include <cstring>

namespace zavo {

std::optional<PaintingChoice> painting_choice(std::string_view name) {
  if (name == "auto") return PaintingChoice::automatic;
  if (name == "accelerated") return PaintingChoice::accelerated;
  if (name == "software") return PaintingChoice::software;
  return std::nullopt;
}

bool paints_accelerated(PaintingChoice choice, const PaintingSupport& support) {
  switch (choice) {
    case PaintingChoice::accelerated:
      return true;
    case PaintingChoice::software:
      return false;
    case PaintingChoice::automatic:
      // Frames rendered on the GPU travel as buffers that an X server without
      // DRI3 (Xvfb, most remote displays) never shows: the window stays blank.
      return support.render_node && (!support.x11 || support.x_dri3);
  }
  return false;
}

FirstPaintVerdict judge_first_paint(const FirstPaintSample& sample, int tries_left) {
  if (sample.window_shows) return FirstPaintVerdict::shown;
  // Frames take a moment to reach the window after the page paints.
  if (tries_left > 0) return FirstPaintVerdict::wait;
  return sample.page_painted ? FirstPaintVerdict::fall_back : FirstPaintVerdict::give_up;
}

bool one_colour(const std::uint8_t* pixels, int width, int height, int stride, int pixel_size) {
  if (pixels == nullptr || width <= 0 || height <= 0 || pixel_size <= 0) return true;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      if (std::memcmp(row + static_cast<std::ptrdiff_t>(x) * pixel_size, pixels,
                      static_cast<std::size_t>(pixel_size)) != 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace zavo
