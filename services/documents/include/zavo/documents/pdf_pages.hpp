// A PDF's pages: the text of each page and, for pages that carry none
// (scans), a PNG picture of the page for OCR or a vision model.
#pragma once

#include <memory>
#include <string>

namespace zavo::documents {

// By its name or by its first bytes.
bool is_pdf(const std::string& path, const std::string& bytes);

// A page whose text layer is (almost) empty: a scan or a picture.
bool is_scanned(const std::string& page_text);

class PdfPages {
 public:
  // Null when Poppler cannot open the bytes (damaged, or locked by a password).
  static std::unique_ptr<PdfPages> open(std::string bytes);
  ~PdfPages();
  PdfPages(const PdfPages&) = delete;
  PdfPages& operator=(const PdfPages&) = delete;

  [[nodiscard]] int count() const;
  // The page's text in its physical layout, UTF-8; `index` counts from 0.
  [[nodiscard]] std::string text(int index) const;
  // The page as a PNG at `dpi`, scaled down so its longer side stays within
  // `max_pixels`; empty when it cannot be rendered.
  [[nodiscard]] std::string png(int index, double dpi, int max_pixels) const;

 private:
  struct Impl;
  explicit PdfPages(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::documents
