/*
 * Reads the date, GPS place, camera and orientation of a photo through libexif, and carries the
 * EXIF of an original photo over to an edited JPEG. Both entry points parse the bytes into an
 * ExifData held by a unique_ptr with Unref, so it is released on each way out. read_exif works
 * through small helpers that turn missing or malformed tags into empty values instead of errors.
 * with_exif_of edits the parsed data, serialises it again and splices the block in right after the
 * JPEG's start marker.
 */
#include "tools/photo_exif.hpp"

#include <libexif/exif-data.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>

namespace zavo::engine::detail {

namespace {

struct Unref {
  void operator()(ExifData* d) const { exif_data_unref(d); }
};

// Text made only of padding comes back empty, which callers take as "tag not set".
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  const auto a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a);
}

std::string text_of(ExifData* d, ExifIfd ifd, ExifTag tag) {
  ExifEntry* e = exif_content_get_entry(d->ifd[ifd], tag);
  if (e == nullptr) return {};
  // Longer values are cut to fit; the zeroed buffer leaves an empty string when libexif writes
  // nothing.
  char buf[256] = {};
  exif_entry_get_value(e, buf, sizeof buf);
  return trim(buf);
}

// "2024:05:01 10:00:00" as "2024-05-01 10:00:00"; empty for the blanks some
// cameras write ("0000:00:00 00:00:00", spaces).
std::string as_date(const std::string& raw) {
  static const std::regex form(R"(^(\d{4}):(\d{2}):(\d{2}) (\d{2}:\d{2}:\d{2})$)");
  std::smatch m;
  if (!std::regex_match(raw, m, form) || m[1] == "0000") return {};
  return m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " + m[4].str();
}

// Degrees, minutes and seconds as three rationals, signed by the reference.
std::optional<double> coordinate(ExifData* d, ExifTag value_tag, ExifTag ref_tag, char negative) {
  ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_GPS], value_tag);
  // The loop below reads three rationals of 8 bytes each, hence the 24 bytes; an entry of another
  // type or a shorter one counts as no coordinate.
  if (e == nullptr || e->format != EXIF_FORMAT_RATIONAL || e->components < 3 || e->size < 24) {
    return std::nullopt;
  }
  const ExifByteOrder order = exif_data_get_byte_order(d);
  double value = 0;
  for (int i = 0; i < 3; ++i) {
    ExifRational r = exif_get_rational(e->data + static_cast<std::ptrdiff_t>(i) * 8, order);
    // Dividing by zero would give infinity or NaN, so one bad part discards the whole coordinate.
    if (r.denominator == 0) return std::nullopt;
    // Each part weighs 60 times less than the one before: 23, 33 and 36 give 23 + 33/60 + 36/3600
    // = 23.56, or -23.56 when the reference is the negative letter.
    value += static_cast<double>(r.numerator) / r.denominator / std::pow(60.0, i);
  }
  const std::string ref = text_of(d, EXIF_IFD_GPS, ref_tag);
  if (!ref.empty() && ref.front() == negative) value = -value;
  return value;
}

}  // namespace

std::optional<PhotoExif> read_exif(const std::string& bytes) {
  if (bytes.empty()) return std::nullopt;
  std::unique_ptr<ExifData, Unref> d(exif_data_new_from_data(
      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())));
  if (!d) return std::nullopt;
  bool any = false;
  // libexif hands back an object even for bytes without EXIF, so the test is whether some IFD
  // holds an entry.
  for (auto* content : d->ifd) any = any || (content != nullptr && content->count > 0);
  if (!any) return std::nullopt;
  PhotoExif out;
  // Tried from the moment of the shot down to the general date tag; the first that as_date accepts
  // wins, and taken stays empty when none does.
  for (auto [ifd, tag] : {std::pair{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL},
                          std::pair{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED},
                          std::pair{EXIF_IFD_0, EXIF_TAG_DATE_TIME}}) {
    out.taken = as_date(text_of(d.get(), ifd, tag));
    if (!out.taken.empty()) break;
  }
  out.latitude = coordinate(d.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE),
                            static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), 'S');
  out.longitude = coordinate(d.get(), static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE),
                             static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), 'W');
  // Half a position is useless, so both are set or neither is; callers may then test latitude
  // alone.
  if (!out.latitude || !out.longitude) out.latitude = out.longitude = std::nullopt;
  const std::string make = text_of(d.get(), EXIF_IFD_0, EXIF_TAG_MAKE);
  const std::string model = text_of(d.get(), EXIF_IFD_0, EXIF_TAG_MODEL);
  out.camera = trim(make + (make.empty() || model.empty() ? "" : " ") + model);
  if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      e != nullptr && e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
    // The number is stored in the byte order of the block; a value outside 1-8 leaves the default
    // of 1.
    const int o = exif_get_short(e->data, exif_data_get_byte_order(d.get()));
    if (o >= 1 && o <= 8) out.orientation = o;
  }
  return out;
}

std::string with_exif_of(const std::string& original, const std::string& jpeg) {
  // The splice below replaces the two-byte start marker, so anything that does not begin with FF
  // D8 is returned untouched.
  if (original.empty() || jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF ||
      static_cast<unsigned char>(jpeg[1]) != 0xD8) {
    return jpeg;
  }
  std::unique_ptr<ExifData, Unref> d(
      exif_data_new_from_data(reinterpret_cast<const unsigned char*>(original.data()),
                              static_cast<unsigned>(original.size())));
  if (!d) return jpeg;
  if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
      e != nullptr && e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
    // Overwritten in place, in the byte order the block is saved with; an original without the tag
    // gets none.
    exif_set_short(e->data, exif_data_get_byte_order(d.get()), 1);
  }
  for (ExifTag tag : {EXIF_TAG_PIXEL_X_DIMENSION, EXIF_TAG_PIXEL_Y_DIMENSION}) {
    // Removal drops the content's reference to the entry, so e must not be used afterwards.
    if (ExifEntry* e = exif_content_get_entry(d->ifd[EXIF_IFD_EXIF], tag))
      exif_content_remove_entry(d->ifd[EXIF_IFD_EXIF], e);
  }
  // These fields hold the thumbnail; clearing both keeps it out of the saved block and stops
  // exif_data_unref from freeing it a second time.
  if (d->data != nullptr) {
    free(d->data);  // NOLINT(cppcoreguidelines-no-malloc): libexif's own allocation
    d->data = nullptr;
    d->size = 0;
  }
  unsigned char* block = nullptr;
  unsigned int size = 0;
  exif_data_save_data(d.get(), &block, &size);
  // A segment length has 16 bits and counts its own two bytes, so a block may have at most 65533
  // bytes; a larger one leaves the copy without EXIF.
  if (block == nullptr || size == 0 || size + 2 > 0xFFFF) {
    free(block);  // NOLINT(cppcoreguidelines-no-malloc)
    return jpeg;
  }
  // SOI, the APP1 segment with the block, then the copy's own segments.
  std::string out("\xFF\xD8\xFF\xE1", 4);
  // The length goes high byte first: a block of 1000 bytes gives 1002, written as 03 EA.
  out += static_cast<char>(((size + 2) >> 8) & 0xFF);
  out += static_cast<char>((size + 2) & 0xFF);
  out.append(reinterpret_cast<const char*>(block), size);
  free(block);  // NOLINT(cppcoreguidelines-no-malloc)
  // Starts at offset 2 because the start marker has already been written.
  out.append(jpeg, 2, std::string::npos);
  return out;
}

}  // namespace zavo::engine::detail
