#include <gtest/gtest.h>

#include "lib/painting.hpp"

namespace zavo {
namespace {

TEST(Painting, ReadsTheBuildSettingsNames) {
  EXPECT_EQ(painting_choice("auto"), PaintingChoice::automatic);
  EXPECT_EQ(painting_choice("accelerated"), PaintingChoice::accelerated);
  EXPECT_EQ(painting_choice("software"), PaintingChoice::software);
  EXPECT_EQ(painting_choice(""), std::nullopt);
  EXPECT_EQ(painting_choice("Software"), std::nullopt);
}

TEST(Painting, AutomaticFallsBackToSoftwareOnlyWhereTheGpuCannotShowFrames) {
  struct Case {
    PaintingChoice choice;
    PaintingSupport support;
    bool accelerated;
  };
  const PaintingSupport xorg_gpu{.render_node = true, .x11 = true, .x_dri3 = true};
  const PaintingSupport wayland_gpu{.render_node = true, .x11 = false, .x_dri3 = false};
  const PaintingSupport xvfb_gpu{.render_node = true, .x11 = true, .x_dri3 = false};
  const PaintingSupport no_gpu{.render_node = false, .x11 = true, .x_dri3 = true};
  for (const Case& c : {
           Case{PaintingChoice::automatic, xorg_gpu, true},
           Case{PaintingChoice::automatic, wayland_gpu, true},
           Case{PaintingChoice::automatic, xvfb_gpu, false},
           Case{PaintingChoice::automatic, no_gpu, false},
           Case{PaintingChoice::automatic, PaintingSupport{}, false},
           Case{PaintingChoice::accelerated, no_gpu, true},
           Case{PaintingChoice::accelerated, xvfb_gpu, true},
           Case{PaintingChoice::software, xorg_gpu, false},
           Case{PaintingChoice::software, wayland_gpu, false},
       }) {
    EXPECT_EQ(paints_accelerated(c.choice, c.support), c.accelerated)
        << "choice " << static_cast<int>(c.choice) << " render node " << c.support.render_node
        << " x11 " << c.support.x11 << " dri3 " << c.support.x_dri3;
  }
}

}  // namespace
}  // namespace zavo
