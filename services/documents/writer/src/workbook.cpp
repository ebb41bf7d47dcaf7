/*
 * Opens an .xlsx package, gives access to its sheets, cell texts and styles, and writes the
 * changed parts back. The constructor follows relationships from the package root to the workbook,
 * and from there to the sheets, shared strings and styles. Sheet XML is parsed on first use and
 * then kept in memory. On writing, only parts marked in dirty_ are serialised again, so an edit
 * without a mark is lost; styles() sets its mark itself, sheet_xml() does not.
 */
#include "workbook.hpp"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cells.hpp"
#include "content.hpp"
#include "ooxml.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents::detail {
namespace {

constexpr const char* rel_styles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
constexpr const char* rel_shared_strings =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
constexpr const char* rel_worksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Returns the first relationship of that type, or an empty string when there is none, which
// callers have to test for.
std::string rel_target(pugi::xml_document& rels, const char* type) {
  for (auto r : rels.document_element().children("Relationship"))
    if (std::strcmp(r.attribute("Type").value(), type) == 0) return r.attribute("Target").value();
  return {};
}

std::string date_text(double serial) {
  // Back from days since 1899-12-30 to a calendar date (civil_from_days).
  const long days = static_cast<long>(std::floor(serial)) - 25569;  // to 1970-01-01
  // Moves day zero to 1 March of year 0, so the leap day falls at the end of a counted year.
  // Serial 45292 gives days 19723, z 739191, era 5, doe 8706, yoe 23, doy 306 and mp 10, which is
  // 01/01/2024.
  const long z = days + 719468;
  // Division truncates toward zero, so negative values are shifted first to land in the era
  // before.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, hence the added
  // one.
  const long y = yoe + era * 400 + (m <= 2);
  char buffer[128];
  const double fraction = serial - std::floor(serial);
  // The threshold ignores rounding noise in whole days. A fraction of 0.75 gives 64800 seconds and
  // prints 18:00.
  if (fraction > 1e-9) {
    const long seconds = std::lround(fraction * 86400);
    std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%04ld %02ld:%02ld", d, m, y, seconds / 3600,
                  (seconds / 60) % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02ld/%02ld/%04ld", d, m, y);
  }
  return buffer;
}

}  // namespace

// The listed ids are built-in date and time formats, which need no code. In other codes the first
// d, m or y outside quotes and brackets decides: "dd/mm/yyyy" is a date, while 0 "dias" and [Red]0
// are not, though both contain a d.
bool is_date_format(int id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47)) return true;
  if (code.empty()) return false;
  bool quoted = false;
  int bracket = 0;
  for (char c : code) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == '[')
      ++bracket;
    else if (!quoted && c == ']')
      --bracket;
    else if (!quoted && bracket == 0 &&
             (c == 'd' || c == 'D' || c == 'y' || c == 'Y' || c == 'm' || c == 'M'))
      return true;
  }
  return false;
}

// The order matters: rels_ must be parsed before the sheets can be located, and has_styles_ must
// be set before the date styles are loaded.
Workbook::Workbook(std::string_view bytes) : package_(Package::open(bytes)) {
  if (!package_.has("[Content_Types].xml"))
    throw WriterError("o arquivo não é uma planilha do Excel (.xlsx)");
  parse_part(types_, package_.get("[Content_Types].xml"), "[Content_Types].xml");
  pugi::xml_document root_rels;
  parse_part(root_rels, package_.get("_rels/.rels"), "_rels/.rels");
  // The workbook is found through the root relationships, so its part may have a name other than
  // "xl/workbook.xml".
  workbook_part_ = resolve_part("", rel_target(root_rels, rel_office_document));
  if (workbook_part_.empty() || !package_.has(workbook_part_))
    throw WriterError("o arquivo não é uma planilha do Excel (.xlsx)");
  parse_part(workbook_, package_.get(workbook_part_), workbook_part_);
  // A prefixed root such as "x:workbook" is refused, because the lookups below use element names
  // without a prefix.
  if (std::strcmp(workbook_.document_element().name(), "workbook") != 0)
    throw WriterError("esta planilha usa um formato de XML que não é editável aqui (" +
                      std::string(workbook_.document_element().name()) + ")");
  rels_part_ = rels_part_of(workbook_part_);
  parse_part(rels_, package_.get(rels_part_), rels_part_);

  // Files may bind the relationships namespace to any prefix: xmlns:rel makes the sheet attribute
  // "rel:id". If the prefix held in r_prefix_ is not declared, it is declared here in memory, so
  // attributes using it resolve.
  for (auto a : workbook_.document_element().attributes())
    if (std::strcmp(a.value(), ns_r) == 0 && std::strncmp(a.name(), "xmlns:", 6) == 0)
      r_prefix_ = a.name() + 6;
  if (!workbook_.document_element().attribute(("xmlns:" + r_prefix_).c_str()))
    workbook_.document_element().append_attribute(("xmlns:" + r_prefix_).c_str()) = ns_r;
  const std::string id_attr = r_prefix_ + ":id";
  for (auto s : workbook_.document_element().child("sheets").children("sheet")) {
    const std::string id = s.attribute(id_attr.c_str()).value();
    std::string target;
    for (auto r : rels_.document_element().children("Relationship"))
      if (id == r.attribute("Id").value() &&
          std::strcmp(r.attribute("Type").value(), rel_worksheet) == 0)
        target = r.attribute("Target").value();
    if (target.empty()) continue;  // chart sheets and dialogs have no cells
    sheets_.push_back({s.attribute("name").value(), resolve_part(workbook_part_, target), id});
  }
  if (sheets_.empty()) throw WriterError("a planilha não tem nenhuma aba com células");
  const std::string styles = rel_target(rels_, rel_styles);
  styles_part_ = styles.empty() ? "xl/styles.xml" : resolve_part(workbook_part_, styles);
  has_styles_ = package_.has(styles_part_);
  load_shared_strings();
  load_date_styles();
}

// The lengths are compared first because the view need not end in a null character. The pointer
// leads into sheets_ and must not be kept across add_sheet.
const SheetEntry* Workbook::sheet(std::string_view name) const {
  for (const auto& s : sheets_)
    if (s.name.size() == name.size() && strncasecmp(s.name.c_str(), name.data(), name.size()) == 0)
      return &s;
  return nullptr;
}

// The document is held by pointer, so the reference stays valid while other sheets are loaded.
// Whoever changes it must mark the sheet's part as dirty before write().
pugi::xml_document& Workbook::sheet_xml(const SheetEntry& sheet) {
  auto& doc = sheet_docs_[sheet.part];
  if (!doc) {
    doc = std::make_unique<pugi::xml_document>();
    parse_part(*doc, package_.get(sheet.part), sheet.part);
  }
  return *doc;
}

void Workbook::load_shared_strings() {
  const std::string target = rel_target(rels_, rel_shared_strings);
  if (target.empty()) return;
  const std::string part = resolve_part(workbook_part_, target);
  const std::string* xml = package_.find(part);
  if (!xml) return;
  pugi::xml_document doc;
  parse_part(doc, *xml, part);
  // Cells refer to these entries by position, so empty ones are stored too. Formatted text is
  // split over r elements, whose pieces are joined.
  for (auto si : doc.document_element().children("si")) {
    std::string text = si.child("t").text().get();
    for (auto r : si.children("r")) text += r.child("t").text().get();
    shared_.push_back(std::move(text));
  }
}

// Calling this counts as an edit, since the styles part is marked dirty even if nothing is
// changed. In a workbook without styles, the new part also needs a relationship and a declared
// type, so both of those parts are marked as well.
pugi::xml_document& Workbook::styles() {
  if (!styles_parsed_) {
    if (has_styles_) {
      parse_part(styles_, package_.get(styles_part_), styles_part_);
    } else {
      // A minimal style sheet, registered like the ones spreadsheet programs write.
      parse_part(
          styles_,
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
          R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>)"
          R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
          R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
          R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
          R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
          R"(</styleSheet>)",
          styles_part_);
      auto rel = rels_.document_element().append_child("Relationship");
      rel.append_attribute("Id") = "rIdZavoStyles";
      rel.append_attribute("Type") = rel_styles;
      // The target is written without its first folder, so "xl/styles.xml" becomes "styles.xml",
      // relative to the workbook's folder.
      rel.append_attribute("Target") = styles_part_.substr(styles_part_.find('/') + 1).c_str();
      auto o = types_.document_element().append_child("Override");
      o.append_attribute("PartName") = ("/" + styles_part_).c_str();
      o.append_attribute("ContentType") =
          "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
      has_styles_ = true;
      mark_dirty(rels_part_);
      mark_dirty("[Content_Types].xml");
    }
    styles_parsed_ = true;
  }
  mark_dirty(styles_part_);
  return styles_;
}

void Workbook::load_date_styles() {
  if (!has_styles_) return;
  // A local document is used because styles() would mark the part as changed merely for reading
  // it.
  pugi::xml_document doc;
  parse_part(doc, package_.get(styles_part_), styles_part_);
  std::map<int, std::string> codes;
  for (auto f : doc.document_element().child("numFmts").children("numFmt"))
    codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
  // The position of an xf here is the number that a cell's s attribute holds, so each xf adds
  // exactly one entry.
  for (auto xf : doc.document_element().child("cellXfs").children("xf")) {
    const int id = xf.attribute("numFmtId").as_int();
    date_styles_.push_back(is_date_format(id, codes.contains(id) ? codes[id] : std::string()));
  }
}

bool Workbook::is_date_style(unsigned index) const {
  return index < date_styles_.size() && date_styles_[index];
}

// Records the sheet in this object only; its entries in the workbook, relationships and content
// types are left to the caller. Storing the document here keeps sheet_xml() from asking the
// package for a part not yet written.
void Workbook::add_sheet(SheetEntry entry, std::unique_ptr<pugi::xml_document> doc) {
  mark_dirty(entry.part);
  sheet_docs_[entry.part] = std::move(doc);
  sheets_.push_back(std::move(entry));
}

// Keeps date_styles_ in step when a style is added. With three entries and index 5 it grows to
// six, and the gap counts as not a date.
void Workbook::note_style(unsigned index, bool is_date) {
  if (date_styles_.size() <= index) date_styles_.resize(index + 1, false);
  date_styles_[index] = is_date;
}

std::string Workbook::cell_text(pugi::xml_node c) const {
  const std::string type = c.attribute("t").value();
  // A formula wins over the stored result, so a cell holding =A1+1 shows its formula and not the
  // last computed value.
  if (auto f = c.child("f"); f && *f.text().get()) return "=" + std::string(f.text().get());
  std::string v = c.child("v").text().get();
  if (type == "s") {
    // An index beyond the table gives empty text instead of an error.
    const auto i = static_cast<std::size_t>(c.child("v").text().as_ullong());
    return i < shared_.size() ? shared_[i] : std::string();
  }
  if (type == "inlineStr") {
    auto is = c.child("is");
    std::string text = is.child("t").text().get();
    for (auto r : is.children("r")) text += r.child("t").text().get();
    return text;
  }
  if (type == "b") return v == "1" ? "VERDADEIRO" : (v.empty() ? "" : "FALSO");
  // Dates are stored as plain numbers, and only the cell's style tells them apart. A value that
  // does not parse as a number is returned unchanged.
  if ((type.empty() || type == "n") && !v.empty() && is_date_style(c.attribute("s").as_uint())) {
    if (const auto n = parse_number(v)) return date_text(*n);
  }
  return v;
}

// Cells whose text is empty are left out, so positions in the result do not follow the columns.
std::vector<std::pair<std::string, std::string>> Workbook::cells(const SheetEntry& sheet) {
  std::vector<std::pair<std::string, std::string>> out;
  auto data = sheet_xml(sheet).document_element().child("sheetData");
  for (auto row : data.children("row"))
    for (auto c : row.children("c")) {
      std::string text = cell_text(c);
      if (!text.empty()) out.emplace_back(c.attribute("r").value(), std::move(text));
    }
  return out;
}

// Puts the marked documents into the package before packing it. The marks are not cleared, so a
// later call serialises the same parts again.
std::string Workbook::write() {
  for (const auto& [part, doc] : sheet_docs_)
    if (dirty_[part]) package_.put(part, save_part(*doc));
  if (dirty_[workbook_part_]) package_.put(workbook_part_, save_part(workbook_));
  if (dirty_[rels_part_]) package_.put(rels_part_, save_part(rels_));
  if (dirty_["[Content_Types].xml"]) package_.put("[Content_Types].xml", save_part(types_));
  // The first test keeps an unparsed, empty styles document from replacing the real part.
  if (styles_parsed_ && dirty_[styles_part_]) package_.put(styles_part_, save_part(styles_));
  return package_.write();
}

}  // namespace zavo::documents::detail
