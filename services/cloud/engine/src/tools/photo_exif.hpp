// What a photo's EXIF block says about when, where and with what it was
// taken, read with libexif.
#pragma once

#include <optional>
#include <string>

namespace zavo::engine::detail {

struct PhotoExif {
  std::string taken;  // "2024-05-01 10:00:00", empty when the photo does not say
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::string camera;   // make and model
  int orientation = 1;  // EXIF 1-8: how the stored pixels turn to stand upright
};

// The EXIF of a JPEG's bytes; nullopt when it has none.
std::optional<PhotoExif> read_exif(const std::string& bytes);

// `jpeg` (an edited copy, upright) carrying the EXIF of `original`: the date,
// place and camera stay with the copy; the orientation becomes "upright",
// and the stored thumbnail and pixel size, which would no longer match, go.
// `jpeg` as it was when the original has no EXIF.
std::string with_exif_of(const std::string& original, const std::string& jpeg);

}  // namespace zavo::engine::detail
