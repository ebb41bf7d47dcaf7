// A workbook package opened for reading and editing in place: its sheets
// (names and parts), shared strings, date styles, and each sheet's XML
// parsed on first use.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "package.hpp"

namespace zavo::documents::detail {

struct SheetEntry {
  std::string name;
  std::string part;  // "xl/worksheets/sheet1.xml"
  std::string rel_id;
};

class Workbook {
 public:
  // Throws WriterError for a package that is no workbook this code edits
  // (spreadsheet XML in the default namespace: what Excel, LibreOffice and
  // the common libraries write).
  explicit Workbook(std::string_view bytes);

  const std::vector<SheetEntry>& sheets() const { return sheets_; }
  const SheetEntry* sheet(std::string_view name) const;  // by name, ignoring case
  pugi::xml_document& sheet_xml(const SheetEntry& sheet);

  // The text a cell shows: strings, numbers as typed, dates as dd/mm/aaaa,
  // formulas as "=…".
  std::string cell_text(pugi::xml_node c) const;
  // Every non-empty cell of a sheet as (A1 name, text), row by row.
  std::vector<std::pair<std::string, std::string>> cells(const SheetEntry& sheet);

  Package& package() { return package_; }
  pugi::xml_document& workbook_xml() { return workbook_; }
  pugi::xml_document& workbook_rels() { return rels_; }
  pugi::xml_document& content_types() { return types_; }
  pugi::xml_document& styles();  // created when the package has none
  bool has_styles() const { return has_styles_; }
  bool is_date_style(unsigned index) const;

  const std::string& workbook_part() const { return workbook_part_; }
  const std::string& rels_part() const { return rels_part_; }
  // The prefix the workbook part gives the relationships namespace ("r").
  const std::string& r_prefix() const { return r_prefix_; }
  // A sheet made by an edit: its part is written on `write`.
  void add_sheet(SheetEntry entry, std::unique_ptr<pugi::xml_document> doc);
  void note_style(unsigned index, bool is_date);

  // Writes every parsed part back and returns the package's bytes.
  std::string write();
  void mark_dirty(const std::string& part) { dirty_[part] = true; }

 private:
  void load_shared_strings();
  void load_date_styles();

  Package package_;
  pugi::xml_document workbook_;
  pugi::xml_document rels_;
  pugi::xml_document types_;
  pugi::xml_document styles_;
  bool has_styles_ = false;
  bool styles_parsed_ = false;
  std::string workbook_part_;
  std::string rels_part_;
  std::string styles_part_;
  std::string r_prefix_ = "r";
  std::vector<SheetEntry> sheets_;
  std::map<std::string, std::unique_ptr<pugi::xml_document>> sheet_docs_;
  std::map<std::string, bool> dirty_;
  std::vector<std::string> shared_;
  std::vector<bool> date_styles_;
};

// Whether a number format shows a date: the built-in ones or a code with
// day, month or year letters outside quotes and brackets.
bool is_date_format(int id, std::string_view code);

}  // namespace zavo::documents::detail
