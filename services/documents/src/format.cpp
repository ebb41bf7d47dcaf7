/*
 * Tells what kind of document a file is, going by its bytes first. A zip signature leads into the
 * package, where a telltale part separates the Office and OpenDocument kinds; the PDF and RTF
 * marks come next, and then a test whether the bytes decode as text. The extension only parts
 * delimited tables from other text. The order matters, because a PDF or RTF file may decode as
 * text too.
 */
#include <algorithm>
#include <cctype>
#include <string>

#include "zavo/documents/reader.hpp"
#include "zavo/text_encoding.hpp"
#include "zip_package.hpp"

namespace zavo::documents {

namespace {

// Looks only at the last path component: "a.b/dados.CSV" gives "csv" and "a.b/dados" gives
// nothing.
std::string extension_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  const auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(base.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

Kind package_kind(std::string_view bytes) {
  // Detection only opens the archive's directory and one small part.
  Limits limits;
  limits.max_part_bytes = 1u << 16;
  try {
    detail::ZipPackage package(bytes, limits);
    if (package.has("word/document.xml")) return Kind::docx;
    if (package.has("xl/workbook.xml")) return Kind::xlsx;
    if (package.has("ppt/presentation.xml")) return Kind::pptx;
    // A prefix match, so longer types such as "…opendocument.text-template" count as well.
    if (auto mimetype = package.read("mimetype")) {
      if (mimetype->rfind("application/vnd.oasis.opendocument.text", 0) == 0) return Kind::odt;
      if (mimetype->rfind("application/vnd.oasis.opendocument.spreadsheet", 0) == 0) {
        return Kind::ods;
      }
    }
  } catch (const DocumentError&) {
  }
  // Reached by packages of other kinds and by archives that raise DocumentError, so detection does
  // not pass that error on.
  return Kind::unknown;
}

}  // namespace

Kind detect(std::string_view file_name, std::string_view bytes) {
  // A zip is settled here and never falls through to the text test.
  if (bytes.rfind("PK\x03\x04", 0) == 0) return package_kind(bytes);
  // "%PDF-" may follow a few bytes of junk; readers accept it within 1 KiB.
  if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return Kind::pdf;
  if (bytes.rfind("{\\rtf", 0) == 0) return Kind::rtf;
  const std::string ext = extension_of(file_name);
  // Text is told by its bytes; only the first 64 KiB are looked at.
  if (!text::decode(bytes.substr(0, 1u << 16)) &&
      !text::decode(
          bytes.substr(0, text::char_boundary(bytes.substr(0, 1u << 16), (1u << 16) - 4)))) {
    // Both tries failed: the cut at 64 KiB can split a multi-byte character, so the second one
    // ends at a character boundary.
    return Kind::unknown;
  }
  if (ext == "csv" || ext == "tsv" || ext == "tab") return Kind::delimited;
  return Kind::text;
}

bool is_extracted(Kind kind) {
  return kind != Kind::text && kind != Kind::delimited && kind != Kind::unknown;
}

std::string_view label_of(Kind kind) {
  switch (kind) {
    case Kind::docx:
      return "documento do Word";
    case Kind::xlsx:
      return "planilha do Excel";
    case Kind::odt:
      return "documento de texto OpenDocument";
    case Kind::ods:
      return "planilha OpenDocument";
    case Kind::pptx:
      return "apresentação do PowerPoint";
    case Kind::rtf:
      return "documento RTF";
    case Kind::pdf:
      return "PDF";
    case Kind::delimited:
      return "tabela CSV";
    case Kind::text:
      return "arquivo de texto";
    case Kind::unknown:
      break;
  }
  return "arquivo";
}

}  // namespace zavo::documents
