#include "lib/painting.hpp"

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

}  // namespace zavo
