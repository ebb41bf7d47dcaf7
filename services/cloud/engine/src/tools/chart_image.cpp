/*
 * Decodes PNG or JPEG bytes into a raster of packed RGB, three bytes per pixel. decode_image
 * chooses the decoder by the leading bytes, and each decoder checks the dimensions in the header
 * before it allocates the pixels. Other formats, oversized pictures and decoding failures reported
 * by the libraries come back as nullopt.
 */
#include "tools/chart_image.hpp"

#include <csetjmp>
#include <cstdio>

// clang-format off: jpeglib.h needs stdio first
#include <jpeglib.h>
// clang-format on
#include <png.h>

namespace zavo::engine::detail {

namespace {

// The 64-bit parameters keep the product from wrapping: 65536 by 65536 would be 0 in 32 bits and
// pass the limit.
bool fits(std::uint64_t w, std::uint64_t h) { return w > 0 && h > 0 && w * h <= kMaxChartPixels; }

std::optional<Raster> decode_png(const std::string& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()) == 0) return std::nullopt;
  if (!fits(img.width, img.height)) {
    png_image_free(&img);
    return std::nullopt;
  }
  img.format = PNG_FORMAT_RGB;
  Raster r;
  r.width = static_cast<int>(img.width);
  r.height = static_cast<int>(img.height);
  r.rgb.resize(PNG_IMAGE_SIZE(img));
  const png_color white{255, 255, 255};
  // Transparent areas are blended onto white, as the RGB output has no alpha. A row stride of 0
  // means rows without padding, which matches the buffer size.
  if (png_image_finish_read(&img, &white, r.rgb.data(), 0, nullptr) == 0) {
    png_image_free(&img);
    return std::nullopt;
  }
  return r;
}

// mgr must stay the first member: libjpeg hands back a pointer to it, and jpeg_failed casts that
// to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit never return; its default handler ends the process.
void jpeg_failed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void jpeg_quiet(j_common_ptr /*cinfo*/, int /*level*/) {}

// libjpeg reports failures through longjmp: nothing with a destructor may
// live between setjmp and the library's calls, so the rows go into a buffer
// owned by the caller.
bool read_jpeg(const std::string& bytes, Raster& r) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_failed;
  err.mgr.emit_message = jpeg_quiet;
  // setjmp returns 0 when first called and 1 when jpeg_failed jumps back, so this branch cleans up
  // after a library error at a later step.
  if (setjmp(err.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Must come after jpeg_read_header, which sets a default colour space, and before
  // jpeg_start_decompress, which uses it.
  cinfo.out_color_space = JCS_RGB;
  if (!fits(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_components != 3) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  r.width = static_cast<int>(cinfo.output_width);
  r.height = static_cast<int>(cinfo.output_height);
  r.rgb.resize(static_cast<std::size_t>(r.width) * r.height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out again on each
    // pass.
    JSAMPROW row = r.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * r.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

std::optional<Raster> decode_image(const std::string& bytes) {
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return decode_png(bytes);
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8) {
    Raster r;
    // After a failure r may be partly filled; it is dropped and the caller gets nullopt.
    if (read_jpeg(bytes, r)) return r;
  }
  return std::nullopt;
}

}  // namespace zavo::engine::detail
