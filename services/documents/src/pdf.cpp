// PDF: the text of each page in its physical layout; a page with no text
// layer (a scan) goes, as a picture, to the OCR callback when there is one.

#include <algorithm>
#include <climits>

#include "formats.hpp"
#include "zavo/documents/pdf_pages.hpp"

namespace zavo::documents::detail {

namespace {

// With kOcrMaxPixels this sets how a scan is rendered: the pixel cap starts to lower the
// resolution once the longer side passes 5000 / 300, about 16.7 inches.
constexpr double kOcrDpi = 300;
constexpr int kOcrMaxPixels = 5000;

}  // namespace

// Pages are appended whole until the next one would pass max_chars; reading.next then names the
// page to start from. Page numbers here count from 1, while PdfPages takes indexes from 0, hence
// the i - 1 in the calls.
Reading pdf_read(std::string_view bytes, const Options& options) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    throw DocumentError("o PDF é grande demais para ser lido");
  }
  auto doc = PdfPages::open(std::string(bytes));
  if (!doc) {
    throw DocumentError("o PDF não pôde ser aberto (arquivo danificado ou protegido por senha)");
  }
  Reading reading;
  reading.kind = Kind::pdf;
  reading.units = doc->count();
  if (reading.units <= 0) throw DocumentError("o PDF não tem páginas");
  const int first = std::max(options.from.page, 1);
  if (first > reading.units) {
    throw DocumentError("o PDF tem " + std::to_string(reading.units) + " página(s); peça de 1 a " +
                        std::to_string(reading.units));
  }
  for (int i = first; i <= reading.units; ++i) {
    std::string text = doc->text(i - 1);
    // Poppler ends pages with a form feed.
    text.erase(std::remove(text.begin(), text.end(), '\f'), text.end());
    std::string heading = "\n--- Página " + std::to_string(i) + " ---\n";
    // A page under the threshold keeps its few characters when there is no callback, the rendering
    // fails or the OCR returns nothing. It is then listed in unread_pages, so the caller knows its
    // text is missing.
    if (is_scanned(text)) {
      std::optional<std::string> seen;
      if (options.ocr) {
        const std::string png = doc->png(i - 1, kOcrDpi, kOcrMaxPixels);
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
    // The first page goes in whatever its size, so a reading makes progress even when one page
    // exceeds the limit.
    if (i > first && reading.text.size() + size > options.limits.max_chars) {
      reading.next = page_at(i);
      reading.next_hint = "leia de novo com pagina " + std::to_string(i);
      // Page i was listed before its size was known. It is left for the next reading, which lists
      // it again, so this one must not mention it.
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
      // The cut counts bytes and may split a UTF-8 character. Continuation bytes (10xxxxxx) go
      // first, then the lead byte they belonged to. A multi-byte character at the very end is
      // dropped even when it was complete.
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
