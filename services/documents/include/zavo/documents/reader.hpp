// The text of a document for the agent: Word (.docx), spreadsheets (.xlsx,
// .xlsm, .ods), presentations (.pptx), OpenDocument text (.odt), RTF, PDF
// (scanned pages through an OCR callback), CSV/TSV and plain text. Long
// documents are read a part at a time: a reading says where the next part
// starts, in the terms of `Selection`.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::documents {

enum class Kind { text, docx, xlsx, odt, ods, pptx, rtf, pdf, delimited, unknown };

// By content first (ZIP packages by their parts, PDF and RTF by their
// signatures), the name's extension deciding only between look-alikes
// (CSV/TSV against plain text, .xlsm against .xlsx). `unknown` for bytes
// that are no document or text this library reads (pictures, archives, …).
Kind detect(std::string_view file_name, std::string_view bytes);
// Whether the kind needs extraction: everything but plain text and CSV/TSV.
bool is_extracted(Kind kind);
// "documento do Word", "planilha", … for messages.
std::string_view label_of(Kind kind);

// Where a reading starts. Zero/empty fields mean "from the beginning".
struct Selection {
  int page = 0;            // PDF page or presentation slide, from 1
  std::string sheet;       // spreadsheet: the sheet's name (else the first)
  int row = 0;             // spreadsheet or CSV: first row, from 1
  std::size_t offset = 0;  // flowing text (Word, ODT, RTF, plain): first byte of the text
};

// A picture of a scanned page (PNG) in, its text out; nullopt when the page
// could not be read. Supplied by the program that owns an OCR engine.
using Ocr = std::function<std::optional<std::string>(const std::string& png)>;

struct Limits {
  std::size_t max_chars = 40000;               // text of one reading
  std::size_t max_part_bytes = 128u << 20;     // one unpacked part of a package
  std::size_t max_package_bytes = 512u << 20;  // all parts read from a package
  std::size_t max_rows = 200000;               // rows looked at in one sheet reading
};

struct Options {
  Selection from;
  Limits limits;
  Ocr ocr;  // empty: scanned pages are listed in `unread_pages`
};

struct Reading {
  std::string text;  // UTF-8, Markdown tables, "[…]" marks
  Kind kind = Kind::unknown;
  int units = 0;                  // pages, slides or sheets (0 for flowing text)
  std::optional<Selection> next;  // where the next part starts; nullopt at the end
  std::string next_hint;          // the same for the model: "leia de novo com pagina 5"
  std::vector<int> unread_pages;  // scanned pages with no OCR, from 1
  std::vector<int> ocr_pages;     // pages whose text came from OCR
};

// A document that cannot be read: damaged, locked by a password, over a
// limit. The message is Portuguese and names no path.
class DocumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text of `bytes` from `options.from` on, at most `limits.max_chars` of
// it. Throws DocumentError.
Reading read(Kind kind, std::string_view bytes, const Options& options = {});

// The whole text, part after part, up to `max_chars` in all (for search and
// comparison); `complete` is false when it stopped at the limit.
struct FullText {
  std::string text;
  bool complete = true;
};
FullText read_all(Kind kind, std::string_view bytes, std::size_t max_chars, const Ocr& ocr = {});

}  // namespace zavo::documents
