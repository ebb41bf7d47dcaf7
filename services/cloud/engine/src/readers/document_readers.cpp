/*
 * Picks the reader for a document by trying each table row in order, images before PDFs; the table
 * is static, so a returned pointer stays valid.
 */
#include "readers/document_readers.hpp"

#include "readers/pdf_pages.hpp"

namespace zavo::engine::detail {

const std::vector<DocumentReader>& document_readers() {
  static const std::vector<DocumentReader> table{
      {"imagem", is_image, read_image},
      {"pdf", is_pdf, read_pdf},
  };
  return table;
}

const DocumentReader* reader_for(const std::string& path, const std::string& bytes) {
  for (const auto& r : document_readers()) {
    if (r.matches(path, bytes)) return &r;
  }
  return nullptr;
}

}  // namespace zavo::engine::detail
