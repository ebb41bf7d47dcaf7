/*
 * Reads a picture's pixel size and resolution from its leading bytes, without decoding it.
 * image_info() picks a reader by signature, png() walks chunks or jpeg() walks segments, and the
 * result then has to pass shared limits.
 */
#include "image_info.hpp"

#include <cstdint>

namespace zavo::documents::detail {
namespace {

// Bytes go through uint8_t because char may be signed, and a value such as 0x89 would spread its
// sign bit. Callers check that four bytes are there.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) |
         (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}
std::uint16_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((std::uint8_t(b[at]) << 8) | std::uint8_t(b[at + 1]));
}

std::optional<ImageInfo> png(std::string_view b) {
  // 33 bytes cover the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13,
  // checksum 4.
  if (b.size() < 33 || b.substr(12, 4) != "IHDR") return std::nullopt;
  ImageInfo info{"png", "image/png", static_cast<long>(be32(b, 16)),
                 static_cast<long>(be32(b, 20))};
  // pHYs, when present, comes before the picture data.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t length = be32(b, at);
    const std::string_view type = b.substr(at + 4, 4);
    if (type == "IDAT" || type == "IEND") break;
    if (type == "pHYs" && length >= 9 && at + 8 + 9 <= b.size() && b[at + 16] == 1) {
      const double per_metre_x = be32(b, at + 8);
      const double per_metre_y = be32(b, at + 12);
      if (per_metre_x > 0 && per_metre_y > 0) {
        // The unit is the metre and an inch is 0.0254 m, so 2835 gives about 72 dpi.
        info.dpi_x = per_metre_x * 0.0254;
        info.dpi_y = per_metre_y * 0.0254;
      }
    }
    // Also keeps 12 + length from wrapping in 32 bits: 0xFFFFFFF4 would give 0 and the loop would
    // stand still.
    if (length > b.size()) break;
    at += 12 + length;
  }
  return info;
}

std::optional<ImageInfo> jpeg(std::string_view b) {
  ImageInfo info{"jpeg", "image/jpeg"};
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (std::uint8_t(b[at]) != 0xFF) return std::nullopt;
    const std::uint8_t marker = std::uint8_t(b[at + 1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // These markers have no length after them.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    const std::uint16_t length = be16(b, at + 2);
    // The length counts its own two bytes but not the marker.
    if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
    if (marker == 0xE0 && length >= 14 && b.substr(at + 4, 5) == std::string_view("JFIF\0", 5)) {
      const std::uint8_t units = std::uint8_t(b[at + 11]);
      const double x = be16(b, at + 12);
      const double y = be16(b, at + 14);
      if (units == 1 && x > 0 && y > 0) {
        info.dpi_x = x;
        info.dpi_y = y;
      } else if (units == 2 && x > 0 && y > 0) {
        // Dots per centimetre: 118 gives about 300 dpi.
        info.dpi_x = x * 2.54;
        info.dpi_y = y * 2.54;
      }
    }
    // Start-of-frame markers, not DHT (C4), JPG (C8) or DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (length < 7) return std::nullopt;
      // A frame header stores height before width.
      info.height = be16(b, at + 5);
      info.width = be16(b, at + 7);
      return info;
    }
    if (marker == 0xDA) return std::nullopt;  // picture data before any frame header
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageInfo> image_info(std::string_view bytes) {
  std::optional<ImageInfo> info;
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n")
    info = png(bytes);
  else if (bytes.size() >= 4 && std::uint8_t(bytes[0]) == 0xFF && std::uint8_t(bytes[1]) == 0xD8)
    info = jpeg(bytes);
  if (!info || info->width <= 0 || info->height <= 0 || info->width > 100000 ||
      info->height > 100000)
    return std::nullopt;
  // A resolution outside 10–5000 becomes 96, each axis on its own.
  if (info->dpi_x < 10 || info->dpi_x > 5000) info->dpi_x = 96;
  if (info->dpi_y < 10 || info->dpi_y > 5000) info->dpi_y = 96;
  return info;
}

}  // namespace zavo::documents::detail
