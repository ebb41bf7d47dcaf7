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
  std::string camera;  // make and model
};

// The EXIF of a JPEG's bytes; nullopt when it has none.
std::optional<PhotoExif> read_exif(const std::string& bytes);

}  // namespace zavo::engine::detail
