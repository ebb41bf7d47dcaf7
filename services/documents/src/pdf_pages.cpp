/*
 * Opens a PDF held in memory and hands out, page by page, its text or a PNG picture of it. A
 * PdfPages exists only once open() has loaded an unlocked document with at least one page, so
 * count(), text() and png() use the document without checking it again. Pages are created by index
 * from 0 on each call and released at its end. The free functions beside the class tell a PDF by
 * its name or first bytes, and a page without a usable text layer by how little text it gave.
 */
#include "zavo/documents/pdf_pages.hpp"

#include <png.h>

#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <algorithm>
#include <cctype>
#include <limits>
#include <mutex>

namespace zavo::documents {

namespace {

// Compared with a count of bytes that are not white space, so a lone page number still leaves the
// page a scan, and an accented letter in UTF-8 counts as two.
constexpr std::size_t kScannedPageChars = 20;

// Poppler reports damaged objects on the standard error stream; a broken
// PDF is told to the model instead.
void quiet_poppler() {
  // The error function is global to Poppler, so one installation serves the whole process, and
  // call_once keeps concurrent openings from racing to set it.
  static std::once_flag once;
  std::call_once(
      once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool ends_with_pdf(const std::string& path) {
  if (path.size() < 4) return false;
  std::string ext = path.substr(path.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".pdf";
}

// Poppler's 24-bit BGR rows, padded to 4 bytes, as a PNG in memory.
std::string encode_png(const poppler::image& img) {
  // Zero-initialised because libpng expects the fields not set here, its opaque pointer among
  // them, to start empty.
  png_image out{};
  out.version = PNG_IMAGE_VERSION;
  out.width = static_cast<png_uint_32>(img.width());
  out.height = static_cast<png_uint_32>(img.height());
  out.format = PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  const auto stride = static_cast<png_int_32>(img.bytes_per_row());
  // With a null buffer libpng writes nothing and only stores the size needed; the second call does
  // the encoding into a string of that size.
  if (png_image_write_to_memory(&out, nullptr, &size, 0, img.const_data(), stride, nullptr) == 0) {
    return {};
  }
  std::string bytes(size, '\0');
  if (png_image_write_to_memory(&out, bytes.data(), &size, 0, img.const_data(), stride, nullptr) ==
      0) {
    return {};
  }
  // The second call stores the number of bytes it wrote, so anything reserved beyond that is cut
  // off.
  bytes.resize(size);
  return bytes;
}

}  // namespace

bool is_pdf(const std::string& path, const std::string& bytes) {
  return ends_with_pdf(path) || bytes.rfind("%PDF-", 0) == 0;
}

bool is_scanned(const std::string& page_text) {
  const auto visible = std::count_if(page_text.begin(), page_text.end(), [](char c) {
    return std::isspace(static_cast<unsigned char>(c)) == 0;
  });
  return static_cast<std::size_t>(visible) < kScannedPageChars;
}

struct PdfPages::Impl {
  std::string bytes;  // Poppler reads from them for as long as the document lives
  // Declared after bytes so that it is destroyed before them.
  std::unique_ptr<poppler::document> doc;
};

PdfPages::PdfPages(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfPages::~PdfPages() = default;

std::unique_ptr<PdfPages> PdfPages::open(std::string bytes) {
  quiet_poppler();
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  // The bytes reach their final place before Poppler gets a pointer to them. Only the unique_ptr
  // to Impl moves afterwards, so that pointer stays valid.
  impl->bytes = std::move(bytes);
  impl->doc.reset(poppler::document::load_from_raw_data(impl->bytes.data(),
                                                        static_cast<int>(impl->bytes.size())));
  if (!impl->doc || impl->doc->is_locked() || impl->doc->pages() <= 0) return nullptr;
  return std::unique_ptr<PdfPages>(new PdfPages(std::move(impl)));
}

int PdfPages::count() const { return impl_->doc->pages(); }

std::string PdfPages::text(int index) const {
  std::unique_ptr<poppler::page> page(impl_->doc->create_page(index));
  if (!page) return {};
  // An empty rectangle asks Poppler for the whole page.
  const poppler::byte_array utf8 =
      page->text(poppler::rectf(), poppler::page::physical_layout).to_utf8();
  return {utf8.begin(), utf8.end()};
}

std::string PdfPages::png(int index, double dpi, int max_pixels) const {
  std::unique_ptr<poppler::page> page(impl_->doc->create_page(index));
  if (!page) return {};
  const poppler::rectf box = page->page_rect();
  const double longer_inches = std::max(box.width(), box.height()) / 72.0;
  // Page sizes are in points, 72 to the inch. A longer side of 25 inches at 300 dpi would give
  // 7500 pixels; with max_pixels at 5000 the resolution drops to 200. Smaller pages keep the dpi
  // asked for.
  if (longer_inches > 0) dpi = std::min(dpi, max_pixels / longer_inches);
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_bgr24);
  renderer.set_render_hint(poppler::page_renderer::antialiasing);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
  const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
  // encode_png declares its rows as 24-bit BGR, so a picture in another format must not reach it.
  if (!img.is_valid() || img.format() != poppler::image::format_bgr24) return {};
  return encode_png(img);
}

}  // namespace zavo::documents
