// Photos for the tests: a small JPEG with the EXIF a camera writes (date
// taken, GPS place, make and model), written with libexif.
#pragma once

#include <optional>
#include <string>

namespace zavo::engine::testing {

struct PhotoFacts {
  std::string taken;  // "2024:05:01 10:00:00", as EXIF spells it; empty for none
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::string make;
  std::string model;
  int orientation = 0;  // EXIF 1-8; 0 writes no orientation
};

// A 16x12 JPEG carrying those facts in its EXIF block.
std::string jpeg_with_exif(const PhotoFacts& facts);
// `jpeg` (a JPEG without EXIF) with those facts in an EXIF block.
std::string with_exif(const std::string& jpeg, const PhotoFacts& facts);
// A `width` × `height` JPEG of a smooth two-colour gradient (red grows to
// the right, blue downwards), drawn with libgd.
std::string gradient_jpeg(int width, int height);

}  // namespace zavo::engine::testing
