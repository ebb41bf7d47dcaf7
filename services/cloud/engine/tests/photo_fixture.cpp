/*
 * Makes JPEG bytes in memory for the tests, with camera facts written through libexif. Both
 * jpeg_with_exif and direct callers end in with_exif, which fills an ExifData through the small
 * add_ helpers, saves it to one block and splices that block in right after the start marker of
 * the given JPEG. The picture data itself is copied, not encoded again, so its pixels stay the
 * same. gradient_jpeg is separate: it draws with libgd and adds no EXIF, which makes its result a
 * fit input for with_exif.
 */
#include "photo_fixture.hpp"

#include <gd.h>
#include <libexif/exif-data.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zavo::engine::testing {

namespace {

// A 16x12 gradient as ImageMagick writes it, stripped of metadata.
const unsigned char kBaseJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
    0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x14, 0x0e, 0x0f, 0x12, 0x0f, 0x0d, 0x14,
    0x12, 0x10, 0x12, 0x17, 0x15, 0x14, 0x18, 0x1e, 0x32, 0x21, 0x1e, 0x1c, 0x1c, 0x1e, 0x3d, 0x2c,
    0x2e, 0x24, 0x32, 0x49, 0x40, 0x4c, 0x4b, 0x47, 0x40, 0x46, 0x45, 0x50, 0x5a, 0x73, 0x62, 0x50,
    0x55, 0x6d, 0x56, 0x45, 0x46, 0x64, 0x88, 0x65, 0x6d, 0x77, 0x7b, 0x81, 0x82, 0x81, 0x4e, 0x60,
    0x8d, 0x97, 0x8c, 0x7d, 0x96, 0x73, 0x7e, 0x81, 0x7c, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x15, 0x17,
    0x17, 0x1e, 0x1a, 0x1e, 0x3b, 0x21, 0x21, 0x3b, 0x7c, 0x53, 0x46, 0x53, 0x7c, 0x7c, 0x7c, 0x7c,
    0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
    0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c,
    0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0x7c, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x0c, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x16, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0xff, 0xc4, 0x00, 0x17, 0x10, 0x01, 0x00,
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x11, 0x12, 0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x04, 0xff, 0xc4, 0x00, 0x18, 0x11, 0x00, 0x02,
    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x13, 0x14, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f,
    0x00, 0xac, 0x18, 0x68, 0xa8, 0x2a, 0x11, 0x58, 0xc5, 0x8e, 0x27, 0xff, 0xd9,
};

// Builds one entry by hand from bytes already encoded in the block's byte order. The value is
// copied, so callers may pass stack buffers.
void add_entry(ExifData* d, ExifIfd ifd, ExifTag tag, ExifFormat format, unsigned long components,
               const void* data, unsigned int size) {
  ExifMem* mem = exif_mem_new_default();
  ExifEntry* e = exif_entry_new_mem(mem);
  // The value must come from the same ExifMem as the entry, because libexif frees it through that
  // allocator.
  void* buf = exif_mem_alloc(mem, size);
  std::memcpy(buf, data, size);
  e->data = static_cast<unsigned char*>(buf);
  e->size = size;
  e->tag = tag;
  e->format = format;
  e->components = components;
  exif_content_add_entry(d->ifd[ifd], e);
  // The IFD took its own reference when the entry was added, and the entry holds one on mem.
  // Dropping ours leaves the ExifData as owner, so exif_data_unref frees it all.
  exif_entry_unref(e);
  exif_mem_unref(mem);
}

void add_text(ExifData* d, ExifIfd ifd, ExifTag tag, const std::string& text) {
  // EXIF counts the closing NUL of a text: "Canon" is stored as 6 components.
  add_entry(d, ifd, tag, EXIF_FORMAT_ASCII, text.size() + 1, text.c_str(),
            static_cast<unsigned int>(text.size() + 1));
}

// Degrees, minutes and seconds (to the hundredth) as three rationals.
void add_coordinate(ExifData* d, ExifTag tag, ExifTag ref_tag, double value, const char* positive,
                    const char* negative) {
  // EXIF rationals are unsigned, so the sign survives only in the reference letter. Example:
  // -23.5505 becomes "S", 23 degrees, 33 minutes and 180/100 seconds.
  add_text(d, EXIF_IFD_GPS, ref_tag, value < 0 ? negative : positive);
  value = std::fabs(value);
  const auto degrees = static_cast<ExifLong>(value);
  const double rest = (value - degrees) * 60;
  const auto minutes = static_cast<ExifLong>(rest);
  const auto hundredths = static_cast<ExifLong>(std::lround((rest - minutes) * 60 * 100));
  const ExifRational parts[3] = {{degrees, 1}, {minutes, 1}, {hundredths, 100}};
  // Three rationals of 8 bytes, a 4-byte numerator and a 4-byte denominator each.
  unsigned char raw[24];
  for (int i = 0; i < 3; ++i) exif_set_rational(raw + i * 8, exif_data_get_byte_order(d), parts[i]);
  add_entry(d, EXIF_IFD_GPS, tag, EXIF_FORMAT_RATIONAL, 3, raw, sizeof raw);
}

}  // namespace

std::string jpeg_with_exif(const PhotoFacts& facts) {
  // The length is passed because the bytes contain zeros, which would end a plain C string.
  return with_exif(std::string(reinterpret_cast<const char*>(kBaseJpeg), sizeof kBaseJpeg), facts);
}

std::string gradient_jpeg(int width, int height) {
  gdImagePtr im = gdImageCreateTrueColor(width, height);
  if (im == nullptr) throw std::runtime_error("libgd: sem memória");
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Integer scaling over width - 1 puts 0 in the first column and 255 in the last; std::max
      // avoids a division by zero when a side is 1 pixel.
      gdImageSetPixel(
          im, x, y,
          gdTrueColor(255 * x / std::max(1, width - 1), 90, 255 * y / std::max(1, height - 1)));
    }
  }
  int size = 0;
  void* data = gdImageJpegPtr(im, &size, 92);
  gdImageDestroy(im);
  if (data == nullptr) throw std::runtime_error("libgd: JPEG não gravado");
  std::string out(static_cast<const char*>(data), static_cast<std::size_t>(size));
  // The encoded buffer belongs to libgd, so it is copied into the string and given back with
  // gdFree.
  gdFree(data);
  return out;
}

std::string with_exif(const std::string& jpeg, const PhotoFacts& facts) {
  ExifData* d = exif_data_new();
  if (d == nullptr) throw std::runtime_error("libexif: sem memória");
  exif_data_set_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  // The data type comes before exif_data_fix because it decides which tags count as mandatory.
  exif_data_set_data_type(d, EXIF_DATA_TYPE_COMPRESSED);
  // Set before the entries are added: the numeric helpers read this order back from d when they
  // encode.
  exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
  exif_data_fix(d);
  if (!facts.make.empty()) add_text(d, EXIF_IFD_0, EXIF_TAG_MAKE, facts.make);
  if (!facts.model.empty()) add_text(d, EXIF_IFD_0, EXIF_TAG_MODEL, facts.model);
  if (facts.orientation > 0) {
    unsigned char raw[2];
    exif_set_short(raw, exif_data_get_byte_order(d), static_cast<ExifShort>(facts.orientation));
    add_entry(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1, raw, sizeof raw);
  }
  if (!facts.taken.empty()) {
    add_text(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, facts.taken);
    add_text(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, facts.taken);
  }
  // Half a position is no position: with just one of the two set, no GPS tag is written.
  if (facts.latitude && facts.longitude) {
    add_coordinate(d, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                   static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), *facts.latitude, "N", "S");
    add_coordinate(d, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE),
                   static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), *facts.longitude, "E", "W");
  }
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d, &block, &size);
  exif_data_unref(d);
  // The APP1 length field has 16 bits and counts its own two bytes, so the block may hold at most
  // 65533.
  if (block == nullptr || size + 2 > 0xFFFF) throw std::runtime_error("libexif: bloco inválido");
  // SOI, then the APP1 segment holding the block, then the picture as it was.
  std::string out("\xFF\xD8\xFF\xE1", 4);
  // JPEG lengths are big-endian whatever the EXIF byte order. A block of 300 bytes gives 302,
  // written as 0x01 0x2E.
  out += static_cast<char>(((size + 2) >> 8) & 0xFF);
  out += static_cast<char>((size + 2) & 0xFF);
  out.append(reinterpret_cast<const char*>(block), size);
  free(block);  // NOLINT(cppcoreguidelines-no-malloc): libexif allocates with malloc
  // Skips the two bytes of the input's own start marker, since out already begins with one.
  out.append(jpeg, 2, std::string::npos);
  return out;
}

}  // namespace zavo::engine::testing
