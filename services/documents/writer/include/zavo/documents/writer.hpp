// The documents the agent writes: new Word files (.docx) and workbooks
// (.xlsx) rendered from structured content, Word templates filled from
// values, workbooks edited in place, a check of what was produced and the
// text of what an edit changes (for the review). Every function takes bytes
// and gives bytes; reading and writing files is the caller's job.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zavo::documents {

// Content that cannot be rendered (wrong types, a missing picture, over a
// limit) or a package that cannot be opened. The message is Portuguese,
// names the field at fault (`sections[1].body`) and is meant for the model
// to correct its call.
class WriterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one call may ask for. Beyond these the call fails with a WriterError
// instead of producing a document nobody can open or review.
struct WriterLimits {
  static constexpr std::size_t max_sections = 500;
  static constexpr std::size_t max_text_chars = 200000;  // one body, cell or value
  static constexpr std::size_t max_tables = 100;
  static constexpr std::size_t max_table_rows = 2000;  // one table of a .docx
  static constexpr std::size_t max_table_columns = 50;
  static constexpr std::size_t max_images = 200;
  static constexpr std::size_t max_image_bytes = 20u << 20;  // one picture
  static constexpr std::size_t max_sheets = 50;
  static constexpr std::size_t max_sheet_rows = 100000;  // one sheet of a .xlsx
  static constexpr std::size_t max_sheet_columns = 200;
  static constexpr std::size_t max_cells = 2000000;          // all sheets of one call
  static constexpr std::size_t max_edits = 100000;           // cells changed by one edit
  static constexpr std::size_t max_part_bytes = 128u << 20;  // one unpacked part read
  static constexpr std::size_t max_package_bytes = 512u << 20;
};

enum class Format { docx, xlsx };

// The bytes of a picture named by its path in the work folder, or nullopt
// when there is none. The caller resolves the path under its own rules.
using ImageLoader = std::function<std::optional<std::string>(const std::string& path)>;

// A new .docx from `content`:
//   { "title": "…",
//     "sections": [{ "heading": "…", "level": 1|2|3, "body": "Markdown" }],
//     "tables": [{ "heading": "…", "rows": [[…], …] or [{…}, …] }],
//     "images": [{ "path": "fotos/a.png", "caption": "…", "width_cm": 12 }] }
// Bodies take paragraphs (blank line between), **bold**, *italic*, "- "
// bullets, "1. " numbered items (two spaces per nesting level) and "## "
// or "### " sub-headings. The first row of a table is its header; rows of
// objects take the first one's keys as the header. Pictures are PNG or
// JPEG, scaled to the text width. Pages are numbered in the footer.
std::string docx_generate(const nlohmann::json& content, const ImageLoader& load_image);

// A field of a template: text between "{{ }}" or "<< >>", or a content
// control named by its tag or title.
struct TemplateField {
  std::string name;
  std::string syntax;  // "{{}}", "<<>>" or "controle"
  int occurrences = 0;
  std::string list;  // for "lista.campo" inside a table row: "lista"
};

std::vector<TemplateField> docx_list_placeholders(std::string_view template_bytes);

struct FillResult {
  std::string bytes;
  int filled = 0;                     // fields replaced
  std::vector<std::string> unfilled;  // fields with no value, left as they were
  std::vector<std::string> unused;    // values no field asked for
};

// The template with its fields replaced from `values` (an object: name →
// text, number or boolean; a list of objects for a repeated table row whose
// fields read "{{lista.campo}}"). Styles, headers, footers and tables stay
// as they are; a field split over several runs takes the first run's
// formatting.
FillResult docx_fill_template(std::string_view template_bytes, const nlohmann::json& values);

// A new .xlsx from `content`:
//   { "sheets": [{ "name": "Dados",
//                  "columns": [{ "header": "Data", "type": "date", "width": 12 }],
//                  "rows": [[…], …] or [{…}, …] }] }
// or the one-sheet shorthand { "sheet_name": "Dados", "data": [[…], …] }
// (first row the header). Cells: numbers, booleans, text, null (empty),
// { "formula": "=SUM(B2:B9)" }, { "date": "2024-03-31" } (also
// "31/03/2024" and a time after "T"), or text in a column of type "date" or
// "number". Text starting with "=" stays text: only { "formula" } is one.
std::string xlsx_generate(const nlohmann::json& content);

struct EditResult {
  std::string bytes;
  nlohmann::json changes = nlohmann::json::array();  // as `document_diff` gives them
};

// `workbook` changed in place by `edits`:
//   { "cells": [{ "sheet": "Dados", "cell": "B2", "value": … }],   (cell values as above)
//     "add_columns": [{ "sheet": "Dados", "header": "Total", "values": […],
//                       "formula": "=B{row}*C{row}", "type": "date", "width": 14 }],
//     "add_sheets": [{ "name": "Resumo", "rows": [[…], …] }],
//     "column_widths": [{ "sheet": "Dados", "column": "A", "width": 20 }] }
// A new column goes after the last used one (shifting columns would break
// the formulas that point at them). Other sheets, styles and formulas stay
// as they are; the calculation chain is dropped so that the program that
// opens the file calculates again.
EditResult xlsx_edit(std::string_view workbook, const nlohmann::json& edits);

struct Validation {
  bool ok = true;                     // no problem found
  std::vector<std::string> problems;  // Portuguese, one per fault
  std::vector<std::string> unfilled;  // fields "{{…}}" / "<<…>>" still in the text
  std::vector<std::string> warnings;  // worth a look, not faults
};

// Opens a produced document the way a reader does: a package whose parts
// and relationships are all there, XML that parses, no template field
// left, formulas that point at sheets that exist and at valid cells.
Validation validate(Format format, std::string_view bytes);

// What an edit changes in text: [{ "where": "parágrafo 3" | "Dados!B2",
// "before": "…", "after": "…" }], at most `max_entries` of them (the last
// entry says how many more when cut).
nlohmann::json document_diff(Format format, std::string_view before, std::string_view after,
                             std::size_t max_entries = 200);

}  // namespace zavo::documents
