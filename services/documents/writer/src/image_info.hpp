// The size of a PNG or JPEG picture from its header, for laying it out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavo::documents::detail {

struct ImageInfo {
  std::string extension;     // "png" or "jpeg"
  std::string content_type;  // "image/png", "image/jpeg"
  long width = 0;            // pixels
  long height = 0;
  double dpi_x = 96;  // from pHYs / JFIF when given
  double dpi_y = 96;
};

// nullopt for anything that is not a whole PNG or JPEG header.
std::optional<ImageInfo> image_info(std::string_view bytes);

}  // namespace zavo::documents::detail
