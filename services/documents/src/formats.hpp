// One reader per format, behind reader.cpp. Flowing text (Word, ODT, RTF)
// comes back whole, to be cut by the caller; paged and tabular formats read
// from the selection on, within the character limit.
#pragma once

#include <string>
#include <string_view>

#include "zavo/documents/reader.hpp"

namespace zavo::documents::detail {

// Where a next reading starts.
inline Selection page_at(int page) {
  Selection s;
  s.page = page;
  return s;
}
inline Selection row_at(std::string sheet, int row) {
  Selection s;
  s.sheet = std::move(sheet);
  s.row = row;
  return s;
}
inline Selection offset_at(std::size_t offset) {
  Selection s;
  s.offset = offset;
  return s;
}

std::string docx_text(std::string_view bytes, const Limits& limits);
std::string odt_text(std::string_view bytes, const Limits& limits);
std::string rtf_text(std::string_view bytes, const Limits& limits);

Reading xlsx_read(std::string_view bytes, const Options& options);
Reading ods_read(std::string_view bytes, const Options& options);
Reading pptx_read(std::string_view bytes, const Options& options);
Reading pdf_read(std::string_view bytes, const Options& options);
Reading delimited_read(std::string_view file_text, const Options& options);

}  // namespace zavo::documents::detail
