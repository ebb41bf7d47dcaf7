// The picture work of the photo tools — decoding (turned upright by the
// EXIF orientation), resizing, cropping, a caption band, encoding — done
// with libgd, its text drawn with FreeType in a DejaVu font.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct gdImageStruct;

namespace zavo::engine::detail {

// A picture that cannot be read or edited as asked; the message is for the
// user, in Portuguese.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PictureFormat { jpeg, png, webp };

// The format a file name asks for (".jpg", ".png", ".webp"), or nullopt.
std::optional<PictureFormat> picture_format_for(const std::string& file_name);

// A true-colour picture, upright.
class Picture {
 public:
  explicit Picture(gdImageStruct* image);
  [[nodiscard]] int width() const;
  [[nodiscard]] int height() const;
  // 0xRRGGBB
  [[nodiscard]] std::uint32_t pixel(int x, int y) const;
  [[nodiscard]] gdImageStruct* raw() const { return image_.get(); }

 private:
  struct Free {
    void operator()(gdImageStruct* image) const;
  };
  std::unique_ptr<gdImageStruct, Free> image_;
};

// The picture in JPEG, PNG, WebP, TIFF or HEIC bytes, turned upright as the
// JPEG's EXIF orientation (or the HEIC's own boxes) says.
Picture decode_picture(const std::string& bytes);

// A new size that keeps the proportions: within `width` × `height` (either
// may be 0 for "any"), or with its longest side `longest`.
struct ResizeSpec {
  int width = 0;
  int height = 0;
  int longest = 0;
};
Picture resized(const Picture& picture, const ResizeSpec& spec);

// A rectangle of the picture, in pixels or (fractions = true) in fractions
// of its width and height.
struct CropBox {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool fractions = false;
};
Picture cropped(const Picture& picture, const CropBox& box);

// The rows of a captioned picture that its band covers.
struct Band {
  int top = 0;
  int bottom = 0;  // one past the last row
};
enum class BandPlace { bottom, top };
// `text` in a dark band across the picture (lines wrapped to its width), in
// the font at `font_path`; the rest of the picture stays as it was.
Picture captioned(const Picture& picture, const std::string& text, const std::string& font_path,
                  BandPlace place = BandPlace::bottom, Band* band = nullptr);

std::string encode_picture(const Picture& picture, PictureFormat format);

// The caption font of this machine (DejaVu Sans Bold, from fonts-dejavu-core),
// or empty when it is not installed.
std::string caption_font();

}  // namespace zavo::engine::detail
