/*
 * Decodes, turns, resizes, crops, captions and encodes photos with libgd, whose failures surface
 * as PictureError. Bytes enter through decode_picture, which checks their size, picks a decoder by
 * signature and turns JPEGs upright with the help of read_exif. The resulting Picture owns its gd
 * image; resized, cropped and captioned each draw on a fresh canvas from new_canvas and leave
 * their input as it was. encode_picture turns the last Picture back into bytes. decode_picture and
 * captioned call setup_gd before their first use of gd, so that its error handler and font cache
 * are ready.
 */
#include "tools/photo_image.hpp"

#include <gd.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "tools/photo_exif.hpp"

namespace zavo::engine::detail {

namespace {

// A picture this large (100 megapixels) is refused before it is decoded:
// a few bytes of a crafted file must not claim gigabytes of memory.
constexpr long long kMaxPixels = 100LL * 1000 * 1000;
// Applies together with the area limit: 20000 × 5000 is exactly 100 megapixels and passes, 20000 ×
// 5001 does not.
constexpr int kMaxSide = 20000;

std::string size_text(long long w, long long h) {
  return std::to_string(w) + " × " + std::to_string(h) + " pixels";
}

// libgd reports failures on stderr; here they become the error we throw.
void quiet(int /*priority*/, const char* /*format*/, va_list /*args*/) {}

// Cheap to call again: later calls return at once, and threads that arrive during the first one
// wait until it is done.
void setup_gd() {
  static std::once_flag once;
  std::call_once(once, [] {
    gdSetErrorMethod(quiet);
    // FreeType's font cache is set up once, before any thread draws text.
    gdFontCacheSetup();
  });
}

// Plain char may be signed, and 0xFF would then widen to a huge unsigned value and match no
// marker.
unsigned byte_at(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

bool is_jpeg(const std::string& b) {
  return b.size() > 3 && byte_at(b, 0) == 0xFF && byte_at(b, 1) == 0xD8 && byte_at(b, 2) == 0xFF;
}
bool is_png(const std::string& b) {
  // More than 24 bytes, so that declared_size can read the width and height at offsets 16 to 23
  // without another check.
  return b.size() > 24 && b.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}
bool is_webp(const std::string& b) {
  // Bytes 4 to 7 hold the RIFF length, which varies, so they are not compared.
  return b.size() > 16 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0;
}
bool is_tiff(const std::string& b) {
  // The signatures contain a NUL, so they are built with an explicit length; a bare literal would
  // end there. II marks little-endian files and MM big-endian ones.
  return b.size() > 8 && (b.compare(0, 4, std::string("II*\0", 4)) == 0 ||
                          b.compare(0, 4, std::string("MM\0*", 4)) == 0);
}
// HEIC and its kin, as phones write them: an ISO box "ftyp" with a HEIF brand.
bool is_heif(const std::string& b) {
  // The first four bytes are the length of the box; only the major brand that follows "ftyp" is
  // looked at.
  if (b.size() < 16 || b.compare(4, 4, "ftyp") != 0) return false;
  const std::string brand = b.substr(8, 4);
  for (const char* known : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"}) {
    if (brand == known) return true;
  }
  return false;
}

// The size a PNG or JPEG header declares, or nullopt when it says none.
std::optional<std::pair<long long, long long>> declared_size(const std::string& b) {
  auto be16 = [&](std::size_t i) { return (byte_at(b, i) << 8) | byte_at(b, i + 1); };
  if (is_png(b)) {
    auto be32 = [&](std::size_t i) {
      // Widened before the shift so that the high half cannot overflow: bytes 00 00 0F A0 give
      // 4000.
      return (static_cast<long long>(be16(i)) << 16) | static_cast<long long>(be16(i + 2));
    };
    // The IHDR chunk comes first in a PNG: 8 bytes of signature, 8 of chunk length and type, then
    // width and height.
    return std::pair{be32(16), be32(20)};
  }
  if (!is_jpeg(b)) return std::nullopt;
  std::size_t i = 2;
  // Walks the segments that follow the start marker; the bound covers the furthest byte read
  // below, at i + 8.
  while (i + 9 < b.size()) {
    if (byte_at(b, i) != 0xFF) return std::nullopt;
    const unsigned marker = byte_at(b, i + 1);
    // Extra FF bytes may pad the space before a marker, so step over one and look again.
    if (marker == 0xFF) {
      ++i;
      continue;
    }
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding), which carry no size.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // After marker, length and one byte of precision comes the height, then the width; the pair is
    // returned width first.
    if (frame)
      return std::pair{static_cast<long long>(be16(i + 7)), static_cast<long long>(be16(i + 5))};
    // The length counts its own two bytes but not the marker's two. Even a length of 0 moves i
    // forward, so the walk ends.
    i += 2 + static_cast<std::size_t>(be16(i + 2));
  }
  return std::nullopt;
}

// The single gate for output sizes: each edited picture is created here. The pointer returned is
// owned by nobody yet, so callers wrap it in a Picture.
gdImagePtr new_canvas(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      static_cast<long long>(width) * height > kMaxPixels) {
    throw PictureError("o resultado teria " + size_text(width, height) +
                       ", fora do permitido (até " + std::to_string(kMaxSide) +
                       " pixels de lado e 100 megapixels)");
  }
  gdImagePtr im = gdImageCreateTrueColor(width, height);
  if (im == nullptr)
    throw PictureError("sem memória para uma imagem de " + size_text(width, height));
  // With blending off, copied pixels replace the canvas with their alpha intact instead of being
  // mixed with its blank background.
  gdImageAlphaBlending(im, 0);
  gdImageSaveAlpha(im, 1);
  return im;
}

// The stored pixels turned as EXIF orientation `o` (2-8) says, so that the
// picture stands as the camera saw it.
gdImagePtr upright(gdImagePtr src, int o) {
  const int w = gdImageSX(src);
  const int h = gdImageSY(src);
  // Orientations 5 to 8 include a quarter turn, so width and height change places.
  const bool swaps = o >= 5;
  gdImagePtr out = new_canvas(swaps ? h : w, swaps ? w : h);
  const int ow = gdImageSX(out);
  const int oh = gdImageSY(out);
  // Goes over the destination and asks where each pixel comes from, so none is left unfilled. For
  // orientation 6 a 4 × 3 source gives a 3 × 4 result, whose top left (0,0) is read from (0,2),
  // the source's bottom left: a quarter turn clockwise.
  for (int dy = 0; dy < oh; ++dy) {
    for (int dx = 0; dx < ow; ++dx) {
      int sx = dx;
      int sy = dy;
      switch (o) {
        case 2:
          sx = w - 1 - dx;
          break;
        case 3:
          sx = w - 1 - dx;
          sy = h - 1 - dy;
          break;
        case 4:
          sy = h - 1 - dy;
          break;
        case 5:
          sx = dy;
          sy = dx;
          break;
        case 6:
          sx = dy;
          sy = h - 1 - dx;
          break;
        case 7:
          sx = w - 1 - dy;
          sy = h - 1 - dx;
          break;
        case 8:
          sx = w - 1 - dy;
          sy = dx;
          break;
        default:
          break;
      }
      gdImageSetPixel(out, dx, dy, gdImageGetTrueColorPixel(src, sx, sy));
    }
  }
  return out;
}

// The words of `text` in lines no wider than `max_width` pixels at `px`;
// a line break of the text starts a new line. Empty when a word alone is
// wider than the picture.
std::vector<std::string> wrapped(const std::string& text, const std::string& font, double px,
                                 int max_width) {
  // With no image given, gd only measures. box[0] and box[2] are the left and right ends of the
  // text's lower edge.
  auto width_of = [&](const std::string& line) {
    int box[8] = {};
    gdFTStringExtra extra{};
    // At 72 dpi one point is one pixel, so px is a pixel size. captioned must draw with the same
    // setting, or lines measured here would not fit there.
    extra.flags = gdFTEX_RESOLUTION;
    extra.hdpi = extra.vdpi = 72;
    char* error = gdImageStringFTEx(nullptr, box, 0, const_cast<char*>(font.c_str()), px, 0, 0, 0,
                                    const_cast<char*>(line.c_str()), &extra);
    if (error != nullptr)
      throw PictureError(std::string("a legenda não pôde ser desenhada: ") + error);
    return box[2] - box[0];
  };
  std::vector<std::string> lines;
  std::istringstream paragraphs(text);
  std::string paragraph;
  while (std::getline(paragraphs, paragraph)) {
    std::istringstream words(paragraph);
    std::string word;
    std::string line;
    // Greedy filling: a line takes words until the next would overflow. Reading with >> also folds
    // runs of spaces into one.
    while (words >> word) {
      const std::string longer = line.empty() ? word : line + " " + word;
      if (width_of(longer) <= max_width) {
        line = longer;
        continue;
      }
      // A word that cannot fit even on its own line fails the whole text; captioned takes the
      // empty result as a sign to try smaller letters.
      if (line.empty() || width_of(word) > max_width) return {};
      lines.push_back(line);
      line = word;
    }
    // Paragraphs without words add nothing, so blank lines in the text leave no gap in the band.
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

void Picture::Free::operator()(gdImageStruct* image) const {
  if (image != nullptr) gdImageDestroy(image);
}

// Takes ownership of image, which must not be destroyed elsewhere.
Picture::Picture(gdImageStruct* image) : image_(image) {}
int Picture::width() const { return gdImageSX(image_.get()); }
int Picture::height() const { return gdImageSY(image_.get()); }
// gd keeps the alpha above the 24 colour bits; the mask drops it.
std::uint32_t Picture::pixel(int x, int y) const {
  return static_cast<std::uint32_t>(gdImageGetTrueColorPixel(image_.get(), x, y)) & 0xFFFFFFu;
}

std::optional<PictureFormat> picture_format_for(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string ext = file_name.substr(dot + 1);
  // tolower is undefined for negative values, so each character passes through unsigned char
  // first.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return PictureFormat::jpeg;
  if (ext == "png") return PictureFormat::png;
  if (ext == "webp") return PictureFormat::webp;
  return std::nullopt;
}

Picture decode_picture(const std::string& bytes) {
  setup_gd();
  if (bytes.empty()) throw PictureError("o arquivo está vazio");
  // Besides limiting memory, this keeps the size within the int that gd's decoders take.
  if (bytes.size() > std::size_t{64} << 20) throw PictureError("a foto tem mais de 64 MB");
  // Only PNG and JPEG are measured before decoding; the other formats are caught by the check
  // after it. The sides are tested first, which keeps the product of two 32-bit PNG sizes from
  // overflowing.
  if (auto size = declared_size(bytes)) {
    if (size->first > kMaxSide || size->second > kMaxSide ||
        size->first * size->second > kMaxPixels) {
      throw PictureError("a foto tem " + size_text(size->first, size->second) +
                         ", grande demais para editar (até 100 megapixels)");
    }
  }
  void* data = const_cast<char*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  gdImagePtr im = nullptr;
  if (is_jpeg(bytes)) {
    // The last argument tells gd to carry on after recoverable JPEG warnings.
    im = gdImageCreateFromJpegPtrEx(n, data, 1);
  } else if (is_png(bytes)) {
    im = gdImageCreateFromPngPtr(n, data);
  } else if (is_webp(bytes)) {
    im = gdImageCreateFromWebpPtr(n, data);
  } else if (is_tiff(bytes)) {
    im = gdImageCreateFromTiffPtr(n, data);
  } else if (is_heif(bytes)) {
    // libheif turns the picture as its own boxes say while decoding.
    im = gdImageCreateFromHeifPtr(n, data);
  } else {
    throw PictureError("o arquivo não é uma foto JPEG, PNG, WebP, TIFF ou HEIC");
  }
  if (im == nullptr) throw PictureError("a foto está corrompida ou incompleta e não pôde ser lida");
  // Owned from here on, so the throw below still frees the image.
  Picture decoded(im);
  // PNG files may use a palette, while Picture promises true colour; the conversion happens in
  // place, so im stays valid.
  if (!gdImageTrueColor(im)) gdImagePaletteToTrueColor(im);
  if (static_cast<long long>(decoded.width()) * decoded.height() > kMaxPixels) {
    throw PictureError("a foto tem " + size_text(decoded.width(), decoded.height()) +
                       ", grande demais para editar (até 100 megapixels)");
  }
  // A JPEG without EXIF falls back to the default PhotoExif, whose orientation is 1, and is
  // returned as decoded.
  const int o = is_jpeg(bytes) ? read_exif(bytes).value_or(PhotoExif{}).orientation : 1;
  if (o <= 1 || o > 8) return decoded;
  // upright builds a new image; the unturned one still belongs to decoded and is freed on return.
  return Picture(upright(im, o));
}

Picture resized(const Picture& picture, const ResizeSpec& spec) {
  const double w = picture.width();
  const double h = picture.height();
  double scale = 0;
  // longest takes precedence over width and height. With both of those set, the smaller ratio
  // makes the picture fit: 4000 × 3000 into 1000 × 1000 takes 0.25, not 0.33, and gives 1000 ×
  // 750. A scale above 1 enlarges, up to the limits of new_canvas.
  if (spec.longest > 0) {
    scale = spec.longest / std::max(w, h);
  } else if (spec.width > 0 && spec.height > 0) {
    scale = std::min(spec.width / w, spec.height / h);
  } else if (spec.width > 0) {
    scale = spec.width / w;
  } else if (spec.height > 0) {
    scale = spec.height / h;
  } else {
    throw PictureError("informe a largura, a altura ou o maior lado do novo tamanho, em pixels");
  }
  // A very thin picture could round to nothing: 5000 × 2 with longest 100 has a height of 0.04,
  // which becomes 1.
  const int nw = std::max(1, static_cast<int>(std::lround(w * scale)));
  const int nh = std::max(1, static_cast<int>(std::lround(h * scale)));
  gdImagePtr out = new_canvas(nw, nh);
  gdImageCopyResampled(out, picture.raw(), 0, 0, 0, 0, nw, nh, picture.width(), picture.height());
  return Picture(out);
}

Picture cropped(const Picture& picture, const CropBox& box) {
  const int w = picture.width();
  const int h = picture.height();
  double x = box.x;
  double y = box.y;
  double cw = box.width;
  double ch = box.height;
  // Fractions become pixels of this picture: on 4000 × 3000, x 0.25 and width 0.5 become 1000 and
  // 2000.
  if (box.fractions) {
    for (double f : {x, y, cw, ch}) {
      if (f < 0 || f > 1) throw PictureError("em frações, x, y, largura e altura vão de 0 a 1");
    }
    x *= w;
    y *= h;
    cw *= w;
    ch *= h;
  }
  const long long ix = std::llround(x);
  const long long iy = std::llround(y);
  const long long iw = std::llround(cw);
  const long long ih = std::llround(ch);
  // A box that leaves the picture is refused, not clipped; touching the right or bottom edge is
  // fine.
  if (ix < 0 || iy < 0 || iw < 1 || ih < 1 || ix + iw > w || iy + ih > h) {
    throw PictureError("o recorte (x " + std::to_string(ix) + ", y " + std::to_string(iy) + ", " +
                       size_text(iw, ih) + ") sai da foto, que tem " + size_text(w, h));
  }
  gdImagePtr out = new_canvas(static_cast<int>(iw), static_cast<int>(ih));
  gdImageCopy(out, picture.raw(), 0, 0, static_cast<int>(ix), static_cast<int>(iy),
              static_cast<int>(iw), static_cast<int>(ih));
  return Picture(out);
}

Picture captioned(const Picture& picture, const std::string& text, const std::string& font_path,
                  BandPlace place, Band* band) {
  setup_gd();
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    throw PictureError("a legenda está vazia");
  if (font_path.empty() || !std::filesystem::exists(font_path))
    throw PictureError("a fonte das legendas (fonts-dejavu-core) não está instalada no servidor");
  const int w = picture.width();
  const int h = picture.height();
  // Letters about 1/22 of the shorter side: legible on a phone photo and on
  // a page; smaller when the text would not fit in a third of the picture.
  double px = std::clamp(std::min(w, h) / 22.0, 10.0, 160.0);
  const int margin_x = std::max(4, w / 40);
  std::vector<std::string> lines;
  int line_height = 0;
  int pad = 0;
  // Shrinks the letters by 15% until the band fits. At 4000 × 3000 px starts at 136.4, a line
  // takes 185 and each pad 69, so four lines (878) fit under 1000 and five do not. break skips the
  // shrinking step, so px remains the size the lines were wrapped at, which the drawing below
  // needs.
  for (int attempt = 0; attempt < 12; ++attempt, px *= 0.85) {
    lines = wrapped(text, font_path, px, w - 2 * margin_x);
    line_height = static_cast<int>(std::ceil(px * 1.35));
    pad = static_cast<int>(std::ceil(px * 0.5));
    if (!lines.empty() && static_cast<int>(lines.size()) * line_height + 2 * pad <= h / 3) break;
    // Cleared so that an empty list after the loop means no attempt fitted.
    lines.clear();
    if (px < 9) break;
  }
  if (lines.empty()) {
    throw PictureError("a legenda não cabe numa faixa de um terço da foto de " + size_text(w, h) +
                       "; use um texto mais curto ou uma foto maior");
  }
  const int band_height = static_cast<int>(lines.size()) * line_height + 2 * pad;
  const int top = place == BandPlace::top ? 0 : h - band_height;

  gdImagePtr out = new_canvas(w, h);
  gdImageCopy(out, picture.raw(), 0, 0, 0, 0, w, h);
  // Takes ownership before the text is drawn, so that a font error below does not leak the canvas.
  Picture result(out);
  // Blending on lets the photo show through the band; gd's alpha runs from 0, opaque, to 127, so
  // 32 lets about a quarter through. It goes off again once the text is drawn.
  gdImageAlphaBlending(out, 1);
  // Dark, slightly see-through: white letters read on any photo.
  gdImageFilledRectangle(out, 0, top, w - 1, top + band_height - 1,
                         gdImageColorAllocateAlpha(out, 0, 0, 0, 32));
  const int white = gdImageColorAllocate(out, 255, 255, 255);
  gdFTStringExtra extra{};
  extra.flags = gdFTEX_RESOLUTION;
  extra.hdpi = extra.vdpi = 72;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    int box[8] = {};
    // gd places text by its baseline, set here px below the top of the line. With one line at the
    // foot of that 4000 × 3000 photo, top is 2677 and the baseline 2677 + 69 + 136 = 2882.
    const int baseline =
        top + pad + static_cast<int>(i) * line_height + static_cast<int>(std::lround(px * 1.0));
    char* error =
        gdImageStringFTEx(out, box, white, const_cast<char*>(font_path.c_str()), px, 0, margin_x,
                          baseline, const_cast<char*>(lines[i].c_str()), &extra);
    if (error != nullptr)
      throw PictureError(std::string("a legenda não pôde ser desenhada: ") + error);
  }
  gdImageAlphaBlending(out, 0);
  if (band != nullptr) *band = Band{top, top + band_height};
  return result;
}

std::string encode_picture(const Picture& picture, PictureFormat format) {
  int size = 0;
  void* data = nullptr;
  switch (format) {
    case PictureFormat::jpeg:
      data = gdImageJpegPtr(picture.raw(), &size, 90);
      break;
    case PictureFormat::png:
      data = gdImagePngPtr(picture.raw(), &size);
      break;
    case PictureFormat::webp:
      data = gdImageWebpPtrEx(picture.raw(), &size, 90);
      break;
  }
  // The buffer belongs to gd and must go back through gdFree, here on failure and below once it
  // has been copied.
  if (data == nullptr || size <= 0) {
    if (data != nullptr) gdFree(data);
    throw PictureError("a foto editada não pôde ser gravada nesse formato");
  }
  std::string out(static_cast<const char*>(data), static_cast<std::size_t>(size));
  gdFree(data);
  return out;
}

std::string caption_font() {
  // Bold is preferred, the regular face is second; with neither, the empty path makes captioned
  // throw.
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

}  // namespace zavo::engine::detail
