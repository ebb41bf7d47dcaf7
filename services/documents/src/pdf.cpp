// PDF: the text of each page in its physical layout; a page with no text
// layer (a scan) goes, as a picture, to the OCR callback when there is one.

#include <png.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <mutex>

#include "formats.hpp"

namespace zavo::documents::detail {

namespace {

constexpr std::size_t kScannedPageChars = 20;
constexpr double kOcrDpi = 300;
constexpr int kOcrMaxPixels = 5000;

// Poppler reports damaged objects on the standard error stream; a broken
// PDF is told to the model instead.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool is_scanned(const std::string& page_text) {
  const auto visible = std::count_if(page_text.begin(), page_text.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) == 0;
  });
  return static_cast<std::size_t>(visible) < kScannedPageChars;
}

// Poppler's 24-bit BGR rows, padded to 4 bytes, as a PNG in memory.
std::string encode_png(const poppler::image& img) {
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(img.width());
  out.height = static_cast<png_uint_32>(img.height());
  out.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(img.bytes_per_row());
  if (png_image_write_to_memory(&out, nullptr, &size, 0, img.const_data(), stride, nullptr) == 0) {
    return {};
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&out, bytes.data(), &size, 0, img.const_data(), stride, nullptr) ==
      0) {
    return {};
  }
  bytes.resize(size);
  return bytes;
}

std::string page_png(poppler::page& page) {
  const poppler::rectf box = page.page_rect();
  double dpi = kOcrDpi;
  const double longer_inches = std::max(box.width(), box.height()) / 72.0;
  if (longer_inches > 0) dpi = std::min(dpi, kOcrMaxPixels / longer_inches);
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_bgr24);
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  const poppler::image img = renderer.render_page(&page, dpi, dpi);
  if (!img.is_valid() || img.format() != poppler::image::format_bgr24) return {};
  return encode_png(img);
}

std::string page_text(poppler::page& page) {
  const poppler::byte_array utf8 =
      page.text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
  std::string text(utf8.begin(), utf8.end());
  // Poppler ends pages with a form feed.
  text.erase(std::remove(text.begin(), text.end(), '\f'), text.end());
  return text;
}

}  // namespace

Reading pdf_read(std::string_view bytes, const Options& options) {
  quiet_poppler();
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw DocumentError("o PDF é grande demais para ser lido");
  }
  // Poppler reads from the caller's bytes for as long as the document lives.
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) throw DocumentError("o PDF está danificado e não pode ser lido");
  if (doc->is_locked()) throw DocumentError("o PDF está protegido por senha e não pode ser lido");
  Reading reading;
  reading.kind = Kind::pdf;
  reading.units = doc->pages();
  if (reading.units <= 0) throw DocumentError("o PDF não tem páginas");
  const int first = std::max(options.from.page, 1);
  if (first > reading.units) {
    throw DocumentError("o PDF tem " + std::to_string(reading.units) + " página(s); peça de 1 a " +
                        std::to_string(reading.units));
  }
  for (int i = first; i <= reading.units; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i - 1));
    std::string text = page ? page_text(*page) : std::string();
    std::string heading = "\n--- Página " + std::to_string(i) + " ---\n";
    if (page && is_scanned(text)) {
      std::optional<std::string> seen;
      if (options.ocr) {
        const std::string png = page_png(*page);
        if (!png.empty()) seen = options.ocr(png);
      }
      if (seen && !seen->empty()) {
        text = *seen;
        heading = "\n--- Página " + std::to_string(i) + " (texto reconhecido por OCR) ---\n";
        reading.ocr_pages.push_back(i);
      } else {
        reading.unread_pages.push_back(i);
      }
    }
    const std::size_t size = heading.size() + text.size();
    if (i > first && reading.text.size() + size > options.limits.max_chars) {
      reading.next = page_at(i);
      reading.next_hint = "leia de novo com pagina " + std::to_string(i);
      if (!reading.unread_pages.empty() && reading.unread_pages.back() == i) {
        reading.unread_pages.pop_back();
      }
      if (!reading.ocr_pages.empty() && reading.ocr_pages.back() == i) reading.ocr_pages.pop_back();
      break;
    }
    reading.text += heading + text;
    if (reading.text.size() > options.limits.max_chars) {
      // One page longer than a reading: its start, and the next page after.
      reading.text.resize(options.limits.max_chars);
      while (!reading.text.empty() &&
             (static_cast<unsigned char>(reading.text.back()) & 0xC0) == 0x80) {
        reading.text.pop_back();
      }
      if (!reading.text.empty() && static_cast<unsigned char>(reading.text.back()) >= 0xC0) {
        reading.text.pop_back();
      }
      reading.text += "\n[… o resto da página " + std::to_string(i) + " não coube nesta leitura]";
      if (i < reading.units) {
        reading.next = page_at(i + 1);
        reading.next_hint = "leia de novo com pagina " + std::to_string(i + 1);
      }
      break;
    }
  }
  return reading;
}

}  // namespace zavo::documents::detail
