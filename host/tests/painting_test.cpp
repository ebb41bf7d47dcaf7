/*
 * Checks three decisions about painting: whether to use the GPU, what to make of a look at the
 * first paint, and whether an image buffer holds a single colour. Each is a function of its
 * arguments alone here, so the tests need neither a window nor a GPU. The larger tests walk a
 * table of cases and print the inputs on failure, because the cases share one expectation line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lib/painting.hpp"

namespace zavo {
namespace {

TEST(Painting, ReadsTheBuildSettingsNames) {
  EXPECT_EQ(painting_choice("auto"), PaintingChoice::automatic);
  EXPECT_EQ(painting_choice("accelerated"), PaintingChoice::accelerated);
  EXPECT_EQ(painting_choice("software"), PaintingChoice::software);
  // Unknown text, a different capital letter included, gives no choice at all rather than a
  // default, so the caller can tell a wrong setting from "auto".
  EXPECT_EQ(painting_choice(""), std::nullopt);
  EXPECT_EQ(painting_choice("Software"), std::nullopt);
}

// On automatic, the cases need a render node and, under X11, DRI3 as well. That is why xvfb_gpu,
// with a node but no DRI3, paints in software, while wayland_gpu is accelerated without DRI3. An
// explicit choice wins over whatever the machine supports.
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

// A window that shows something settles the matter, whatever the page reports or the tries left.
// Otherwise the verdict is to wait while tries remain; at zero or below, a painted page means
// fall_back and a blank one give_up. So the lost sample waits with 1 try left and falls back with
// 0 or -1.
TEST(Painting, FirstPaintFallsBackOnlyWhenThePageHasContentTheWindowNeverShowed) {
  struct Case {
    FirstPaintSample sample;
    int tries_left;
    FirstPaintVerdict verdict;
  };
  const FirstPaintSample shown{.page_painted = true, .window_shows = true};
  const FirstPaintSample lost{.page_painted = true, .window_shows = false};
  const FirstPaintSample blank_page{.page_painted = false, .window_shows = false};
  // A page that draws nothing itself but whose window has content (a
  // background image the snapshot leaves out) is shown all the same.
  const FirstPaintSample window_only{.page_painted = false, .window_shows = true};
  for (const Case& c : {
           Case{shown, 5, FirstPaintVerdict::shown},
           Case{shown, 0, FirstPaintVerdict::shown},
           Case{window_only, 0, FirstPaintVerdict::shown},
           Case{lost, 5, FirstPaintVerdict::wait},
           Case{lost, 1, FirstPaintVerdict::wait},
           Case{lost, 0, FirstPaintVerdict::fall_back},
           Case{lost, -1, FirstPaintVerdict::fall_back},
           Case{blank_page, 3, FirstPaintVerdict::wait},
           Case{blank_page, 0, FirstPaintVerdict::give_up},
       }) {
    EXPECT_EQ(judge_first_paint(c.sample, c.tries_left), c.verdict)
        << "page painted " << c.sample.page_painted << " window shows " << c.sample.window_shows
        << " tries left " << c.tries_left;
  }
}

TEST(Painting, OneColourComparesEveryPixelWithinTheRowsOnly) {
  // 3 × 2 pixels of 4 bytes in rows of 16 bytes: 4 bytes of padding per row.
  constexpr int kWidth = 3;
  constexpr int kHeight = 2;
  constexpr int kStride = 16;
  // These 32 bytes hold pixels at 0 to 11 and 16 to 27; 12 to 15 and 28 to 31 are padding.
  const std::vector<std::uint8_t> grey(kStride * kHeight, 0x80);
  struct Case {
    const char* name;
    int byte;        // index of the byte changed in a grey image; -1 for none
    int width;       // width passed in
    int pixel_size;  // bytes per pixel passed in
    bool flat;
  };
  // The byte indexes sit on the edges. Byte 16 + 11 = 27 is the last one of the last pixel, and 13
  // is padding. With a width of 2, a row ends after 2 × 4 = 8 bytes, so byte 8 is already outside.
  // With three-byte pixels a row ends after 9 bytes, so 10 is ignored, while 16 + 5 = 21 still
  // belongs to the second pixel of the second row.
  for (const Case& c : {
           Case{"all grey", -1, kWidth, 4, true},
           Case{"first pixel differs", 0, kWidth, 4, false},
           Case{"last pixel of the last row differs", kStride + 11, kWidth, 4, false},
           Case{"alpha of a middle pixel differs", 7, kWidth, 4, false},
           Case{"padding differs", 13, kWidth, 4, true},
           Case{"pixel outside a narrower width differs", 8, 2, 4, true},
           Case{"three-byte pixels, a later one differs", kStride + 5, kWidth, 3, false},
           Case{"three-byte pixels, byte past the row's pixels", 10, kWidth, 3, true},
       }) {
    std::vector<std::uint8_t> image = grey;
    if (c.byte >= 0) image[static_cast<std::size_t>(c.byte)] = 0x10;
    EXPECT_EQ(one_colour(image.data(), c.width, kHeight, kStride, c.pixel_size), c.flat) << c.name;
  }
  // An image without pixels counts as one colour, and a null pointer is accepted for it.
  EXPECT_TRUE(one_colour(nullptr, kWidth, kHeight, kStride, 4)) << "no pixels at all";
  EXPECT_TRUE(one_colour(grey.data(), 0, kHeight, kStride, 4)) << "empty image";
}

}  // namespace
}  // namespace zavo
