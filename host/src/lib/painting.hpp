#pragma once
// How the web view paints: the engine's default (accelerated where it works)
// or in software. The choice is fixed at build time (CMake's ZAVO_PAINTING:
// auto, accelerated or software); with auto, the host paints in software only
// where accelerated frames cannot reach the screen.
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

}  // namespace zavo
