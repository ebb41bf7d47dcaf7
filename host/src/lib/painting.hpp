#pragma once
// How the web view paints: the engine's default (accelerated where it works)
// or in software. The choice is fixed at build time (CMake's ZAVO_PAINTING:
// auto, accelerated or software); with auto, the host paints in software only
// where accelerated frames cannot reach the screen.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zavo {

enum class PaintingChoice { automatic, accelerated, software };

// "auto", "accelerated" or "software"; nullopt for anything else.
std::optional<PaintingChoice> painting_choice(std::string_view name);

// What the machine offers accelerated painting.
struct PaintingSupport {
  bool render_node = false;  // a GPU render device the process may open
  bool x11 = false;          // the display is an X server (else Wayland)
  bool x_dri3 = false;       // that X server takes GPU buffers (Xvfb does not)
};

bool paints_accelerated(PaintingChoice choice, const PaintingSupport& support);

// Accelerated painting can still fail where the probe saw no reason to (a
// driver that draws nothing): after the first load the host compares what the
// engine painted with what the window shows, a few times, and paints in
// software when the page has content the window never showed.
struct FirstPaintSample {
  bool page_painted = false;  // the engine's own snapshot of the page has content
  bool window_shows = false;  // the pixels the window draws have content
};

enum class FirstPaintVerdict {
  shown,      // the window shows the page: stop checking
  wait,       // look again later
  fall_back,  // content the window never showed: paint in software
  give_up,    // the page itself stayed blank: nothing to compare
};

FirstPaintVerdict judge_first_paint(const FirstPaintSample& sample, int tries_left);

// Whether an image (pixels of `pixel_size` bytes, rows `stride` bytes apart)
// is one flat colour: what a window shows when no frame reached it.
bool one_colour(const std::uint8_t* pixels, int width, int height, int stride, int pixel_size);

}  // namespace zavo
