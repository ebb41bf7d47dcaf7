// A workbook changed in place: the cells asked for, new columns and sheets,
// column widths. Only the XML parts concerned are rewritten; styles,
// formulas and the other sheets stay as they were. New text goes into the
// cells themselves (inline strings), so the shared-string table that other
// cells index is never renumbered.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cells.hpp"
#include "content.hpp"
#include "ooxml.hpp"
#include "workbook.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using detail::json;
using pugi::xml_node;

// Declared on new sheets as the default namespace, so their elements carry no prefix; pugixml
// compares names literally and lookups such as child("row") would miss a prefixed element.
constexpr const char* ns_main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// drop_calc_chain finds the chain by this relationship type, not by a file name, since the part
// may be stored under another path.
constexpr const char* rel_calc_chain =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain";

// How a plain JSON value is to be read. It only settles numbers and strings in set_value;
// booleans, null and the formula and date objects say themselves what they are.
enum class Hint { none, text, number, date };

// An absent type and "auto" both give Hint::none, which keeps the JSON value's own type. Any other
// unknown word is refused instead of being taken as automatic.
Hint hint_of(const json& object, const std::string& where) {
  const std::string type = detail::text_member(object, "type", where);
  if (type.empty() || type == "auto") return Hint::none;
  if (type == "text") return Hint::text;
  if (type == "number") return Hint::number;
  if (type == "date") return Hint::date;
  detail::fail(where + ".type deve ser \"text\", \"number\", \"date\" ou \"auto\" (veio \"" + type +
               "\")");
}

// Counts from 1, as in the file. A missing attribute reads as 0, so callers rely on sheet_data
// having numbered the rows first.
int row_number(xml_node row) { return row.attribute("r").as_int(); }

// Skips UTF-8 continuation bytes (binary 10xxxxxx): "ação" has 6 bytes and counts as 4.
double display_width(const std::string& text) {
  double n = 0;
  for (unsigned char ch : text)
    if ((ch & 0xC0) != 0x80) ++n;  // characters, not bytes
  return n;
}

// Applies one edits object to an open workbook. Changes go straight into the workbook's XML, so a
// refused edit leaves it half changed; the caller must then drop it and not write it. The private
// methods work on rows and columns counted from 0 and turn them into A1 names or 1-based numbers
// only when writing attributes.
class Editor {
 public:
  explicit Editor(detail::Workbook& wb) : wb_(wb) {}

  // Checks the shape of the whole request before changing anything, then runs the lists in a fixed
  // order and ends with three clean-up steps that need to know which sheets were touched.
  void apply(const json& edits) {
    detail::require_object(edits, "edits");
    detail::check_keys(edits, {"cells", "add_columns", "add_sheets", "column_widths"}, "edits");
    bool any = false;
    for (const char* key : {"cells", "add_columns", "add_sheets", "column_widths"})
      if (const json* list = detail::member(edits, key)) {
        detail::require_array(*list, key);
        // Empty lists are accepted, but at least one list must hold an edit: {"cells": []} alone
        // is refused like an empty object.
        any = any || !list->empty();
      }
    if (!any) detail::fail("edits está vazio: diga que células, colunas ou abas mudar");
    // New sheets first, so that the other edits and formulas may use them.
    if (const json* sheets = detail::member(edits, "add_sheets")) {
      // The limit covers the sheets already there plus the new ones, not just the request.
      detail::check_count(wb_.sheets().size() + sheets->size(), WriterLimits::max_sheets,
                          "add_sheets");
      for (std::size_t i = 0; i < sheets->size(); ++i)
        add_sheet((*sheets)[i], detail::index_path("add_sheets", i));
    }
    // Cells come before new columns because add_column places its column after the last filled
    // one. With data up to C and an edit that fills E1, the new column lands in F, not D.
    if (const json* cells = detail::member(edits, "cells")) {
      detail::check_count(cells->size(), WriterLimits::max_edits, "cells");
      for (std::size_t i = 0; i < cells->size(); ++i)
        edit_cell((*cells)[i], detail::index_path("cells", i));
    }
    if (const json* columns = detail::member(edits, "add_columns"))
      for (std::size_t i = 0; i < columns->size(); ++i)
        add_column((*columns)[i], detail::index_path("add_columns", i));
    // Widths come last, so an entry here also reaches the columns and sheets just added and
    // overrides the width they were given.
    if (const json* widths = detail::member(edits, "column_widths"))
      for (std::size_t i = 0; i < widths->size(); ++i)
        column_width((*widths)[i], detail::index_path("column_widths", i));
    // Done once per touched sheet after the last edit, because each edit may widen the used range.
    for (const auto& part : touched_) update_dimension(part);
    // Needs touched_ complete: it is the starting set from which stale formulas are traced.
    drop_stale_results();
    drop_calc_chain();
  }

 private:
  // No name means the first sheet; added sheets go to the end, so they never take that place. The
  // result refers into the workbook's own list, which stays put because sheets are only added
  // before the edits that call this.
  const detail::SheetEntry& sheet_of(const json& object, const std::string& where) {
    const std::string name = detail::text_member(object, "sheet", where);
    if (name.empty()) return wb_.sheets().front();
    const auto* sheet = wb_.sheet(name);
    if (!sheet) {
      // The error lists the existing names, so that the sender can correct the request.
      std::string names;
      for (const auto& s : wb_.sheets()) names += (names.empty() ? "'" : ", '") + s.name + "'";
      detail::fail(where + ".sheet: a aba '" + name + "' não existe (abas: " + names + ")");
    }
    return *sheet;
  }

  // Rows and cells may leave their position implied; every one gets it
  // written, so that new ones can be put in order.
  xml_node sheet_data(const detail::SheetEntry& sheet) {
    auto root = wb_.sheet_xml(sheet).document_element();
    auto data = root.child("sheetData");
    if (!data) detail::fail("a aba '" + sheet.name + "' não tem a lista de células (sheetData)");
    // insert reports true only on the first visit, so the numbering runs once per sheet. Every
    // edit to a sheet passes through here, which is what marks the part dirty and puts it in
    // touched_ for the clean-up steps.
    if (touched_.insert(sheet.part).second) {
      wb_.mark_dirty(sheet.part);
      int r = 0;
      for (auto row : data.children("row")) {
        // A row without a number follows the one before it: after row 3 comes 4, and a first row
        // without one becomes 1.
        r = row.attribute("r") ? row_number(row) : r + 1;
        if (!row.attribute("r")) row.append_attribute("r") = r;
        int c = -1;
        for (auto cell : row.children("c")) {
          const auto ref = detail::parse_cell(cell.attribute("r").value());
          // Same rule for cells, with columns from 0: a cell without a name after B2 becomes C2,
          // and c starts at -1 so that the first becomes column A.
          c = ref ? ref->column : c + 1;
          if (!ref) {
            // An unreadable name is removed before the new one is added, or the cell would carry
            // the attribute twice.
            cell.remove_attribute("r");
            cell.prepend_attribute("r") = detail::cell_name(c, r - 1).c_str();
          }
        }
      }
    }
    return data;
  }

  // Finds the row or creates it, so a mere lookup also leaves a row behind. It relies on rows
  // standing in ascending order and keeps them so: with rows 1, 2 and 5, asking for index 2
  // inserts row 3 before row 5.
  static xml_node row_node(xml_node data, int row) {  // row from 0
    xml_node before;
    for (auto r : data.children("row")) {
      const int n = row_number(r) - 1;
      if (n == row) {
        r.remove_attribute("spans");  // a hint that new cells may make wrong
        return r;
      }
      if (n > row) {
        before = r;
        break;
      }
    }
    xml_node r = before ? data.insert_child_before("row", before) : data.append_child("row");
    r.append_attribute("r") = row + 1;
    return r;
  }

  // The same find-or-create for a cell in its row. Columns are compared as numbers, not letters,
  // so AA rightly comes after Z. row_index only serves to build the new cell's name and must match
  // the row passed in.
  static xml_node cell_node(xml_node row, int column, int row_index) {
    for (auto c : row.children("c")) {
      const auto ref = detail::parse_cell(c.attribute("r").value());
      if (!ref) continue;
      if (ref->column == column) return c;
      if (ref->column > column) {
        auto n = row.insert_child_before("c", c);
        n.append_attribute("r") = detail::cell_name(column, row_index).c_str();
        return n;
      }
    }
    auto n = row.append_child("c");
    n.append_attribute("r") = detail::cell_name(column, row_index).c_str();
    return n;
  }

  // A copy of cell style `base` that shows dates (keeping its font, fill
  // and borders), made once per style.
  unsigned date_style(unsigned base, bool with_time) {
    // The key holds both the base style and the time flag, because one base may need a copy with
    // hours and another without.
    const auto key = std::make_pair(base, with_time);
    if (auto it = date_styles_.find(key); it != date_styles_.end()) return it->second;
    auto root = wb_.styles().document_element();
    const char* code = with_time ? "dd/mm/yyyy hh:mm" : "dd/mm/yyyy";
    auto formats = root.child("numFmts");
    // numFmts has to be the first child of the style sheet, hence prepend and not append.
    if (!formats) formats = root.prepend_child("numFmts");
    // Looks for a format with the same code to reuse; 0 means none found. The loop also collects
    // the highest id, so a new one cannot collide: with 164 and 165 taken by other codes, the new
    // format gets 166, and with no custom formats it gets 164.
    int id = 0;
    int highest = 163;  // custom formats start at 164
    for (auto f : formats.children("numFmt")) {
      highest = std::max(highest, f.attribute("numFmtId").as_int());
      if (std::strcmp(f.attribute("formatCode").value(), code) == 0)
        id = f.attribute("numFmtId").as_int();
    }
    if (id == 0) {
      id = highest + 1;
      auto f = formats.append_child("numFmt");
      f.append_attribute("numFmtId") = id;
      f.append_attribute("formatCode") = code;
    }
    set_count(formats, "numFmt");
    auto xfs = root.child("cellXfs");
    if (!xfs) detail::fail("a planilha tem uma folha de estilos sem estilos de célula (cellXfs)");
    std::vector<xml_node> list;
    for (auto xf : xfs.children("xf")) list.push_back(xf);
    // The copy goes to the end because cells refer to styles by position; inserting it elsewhere
    // would restyle other cells. A base past the end of the list gives a bare style instead of a
    // copy.
    xml_node copy = base < list.size() ? xfs.append_copy(list[base]) : xfs.append_child("xf");
    if (!copy.attribute("numFmtId")) copy.append_attribute("numFmtId");
    copy.attribute("numFmtId") = id;
    if (!copy.attribute("applyNumberFormat")) copy.append_attribute("applyNumberFormat");
    // Tells readers to use this style's own number format and not the one of the parent style.
    copy.attribute("applyNumberFormat") = "1";
    // The list was taken before the copy was added, so its old size is the copy's index: with 12
    // styles, 0 to 11, the new one is 12.
    const auto index = static_cast<unsigned>(list.size());
    set_count(xfs, "xf");
    wb_.note_style(index, true);
    date_styles_[key] = index;
    return index;
  }

  // Keeps the count attribute equal to the number of children after an append, adding the
  // attribute where the list had none.
  static void set_count(xml_node parent, const char* child) {
    const auto n = std::distance(parent.children(child).begin(), parent.children(child).end());
    if (!parent.attribute("count")) parent.append_attribute("count");
    parent.attribute("count") = static_cast<long long>(n);
  }

  // References without a sheet name mean the formula's own sheet and need no check. Names are
  // looked up in the live workbook, so sheets added by the same request are already known.
  void check_formula(const std::string& formula, const std::string& where) {
    bool broken = false;
    for (const auto& ref : detail::formula_references(formula, &broken))
      if (!ref.sheet.empty() && !wb_.sheet(ref.sheet))
        detail::fail(where + " aponta para a aba '" + ref.sheet + "', que não existe");
    if (broken) detail::fail(where + " contém #REF! (referência quebrada)");
  }

  // Replaces a cell's content and keeps its style; only a date changes the style, to a copy that
  // shows dates. The order is: refuse cells whose formula others depend on, clear the old content,
  // then write by JSON type.
  void set_value(xml_node c, const json& v, Hint hint, const std::string& where) {
    // The first cell of a shared formula holds the text the others use.
    if (auto f = c.child("f"); f && f.attribute("ref") &&
                               (std::strcmp(f.attribute("t").value(), "shared") == 0 ||
                                std::strcmp(f.attribute("t").value(), "array") == 0))
      detail::fail(where + ": a célula " + c.attribute("r").value() +
                   " guarda uma fórmula usada por outras células (" + f.attribute("ref").value() +
                   "); mude as outras células ou a fórmula inteira no programa de planilhas");
    // remove_child takes away one element per call, so the loop goes on until none with that name
    // is left.
    for (const char* child : {"f", "v", "is"})
      while (c.child(child)) c.remove_child(child);
    // The type attribute says how to read the value. Left at "s" from an old shared string, a new
    // number 5 would be read as entry 5 of the string table.
    c.remove_attribute("t");
    auto number = [&](double n) { c.append_child("v").text().set(detail::number_text(n).c_str()); };
    auto text = [&](const std::string& s) {
      if (s.size() > 32767)
        detail::fail(where + ": texto longo demais para uma célula (no máximo 32767 caracteres)");
      // An inline string keeps its text in is/t inside the cell, not in a v element.
      c.append_attribute("t") = "inlineStr";
      auto t = c.append_child("is").append_child("t");
      // Without it, readers may drop spaces at the start and end of the text.
      t.append_attribute("xml:space") = "preserve";
      t.text().set(detail::xml_safe(s).c_str());
    };
    // Takes its own path for errors, because a date may come as a plain string or under ".date" of
    // an object.
    auto date = [&](const std::string& s, const std::string& at) {
      const auto d = detail::parse_date(s);
      if (!d)
        detail::fail(at + ": data inválida '" + s +
                     "' (use AAAA-MM-DD, DD/MM/AAAA ou AAAA-MM-DDTHH:MM)");
      // A date is stored as a plain number; only the style set below makes it show as one.
      number(detail::date_serial(*d));
      // A cell without a style reads as style 0, the default, and the copy is then based on that.
      const unsigned style = date_style(c.attribute("s").as_uint(), d->has_time);
      if (!c.attribute("s")) c.append_attribute("s");
      c.attribute("s") = style;
    };
    switch (v.type()) {
      case json::value_t::null:
        return;  // emptied, its style kept
      case json::value_t::boolean:
        c.append_attribute("t") = "b";
        c.append_child("v").text().set(v.get<bool>() ? "1" : "0");
        return;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float:
        // Number and date hints leave a JSON number as it is; only the text hint turns it into a
        // string.
        if (hint == Hint::text) return text(detail::scalar_text(v, where));
        return number(v.get<double>());
      case json::value_t::string: {
        const std::string s = v.get<std::string>();
        // An empty string is not parsed as a date or number, so it raises no error; it falls
        // through and is stored as empty text.
        if (hint == Hint::date && !s.empty()) return date(s, where);
        if (hint == Hint::number && !s.empty()) {
          const auto n = detail::parse_number(s);
          if (!n) detail::fail(where + ": número inválido '" + s + "'");
          return number(*n);
        }
        return text(s);
      }
      case json::value_t::object: {
        detail::check_keys(v, {"formula", "date"}, where);
        // check_keys refuses only unknown keys, so this catches both an empty object and one with
        // both keys.
        if (v.size() != 1) detail::fail(where + " deve ter só \"formula\" ou só \"date\"");
        if (v.contains("date")) {
          if (!v["date"].is_string()) detail::fail(where + ".date deve ser um texto");
          return date(v["date"].get<std::string>(), where + ".date");
        }
        if (!v["formula"].is_string()) detail::fail(where + ".formula deve ser um texto");
        std::string formula = v["formula"].get<std::string>();
        // The file stores formulas without the leading sign, so "=A1+B1" is kept as "A1+B1"; a
        // lone "=" becomes empty and is refused next.
        if (formula.starts_with('=')) formula.erase(0, 1);
        if (formula.empty()) detail::fail(where + ".formula está vazia");
        if (formula.size() > 8192)
          detail::fail(where + ".formula é longa demais (no máximo 8192 caracteres)");
        check_formula(formula, where + ".formula");
        // No cached value: the program that opens the file calculates it.
        c.append_child("f").text().set(detail::xml_safe(formula).c_str());
        return;
      }
      default:
        detail::fail(
            where +
            " deve ser texto, número, booleano, nulo, {\"formula\": …} ou {\"date\": …} (veio " +
            std::string(detail::type_name(v)) + ")");
    }
  }

  // The common path for writing one value: sheet_data must come first, because row_node and
  // cell_node depend on the positions it fills in.
  void put(const detail::SheetEntry& sheet, int column, int row, const json& v, Hint hint,
           const std::string& where) {
    auto data = sheet_data(sheet);
    set_value(cell_node(row_node(data, row), column, row), v, hint, where);
  }

  // Checks one entry of the cells list and passes it to put. The ".value" added to the path makes
  // errors from set_value name the exact field.
  void edit_cell(const json& e, const std::string& where) {
    detail::require_object(e, where);
    detail::check_keys(e, {"sheet", "cell", "value", "type"}, where);
    const auto& sheet = sheet_of(e, where);
    const std::string a1 = detail::text_member(e, "cell", where, true);
    const auto ref = detail::parse_cell(a1);
    if (!ref) detail::fail(where + ".cell: '" + a1 + "' não é uma célula (use A1, B2, …)");
    // contains tells a missing value from an explicit null, which is a valid request to empty the
    // cell.
    if (!e.contains("value")) detail::fail(where + ".value é obrigatório (null esvazia a célula)");
    put(sheet, ref->column, ref->row, e["value"], hint_of(e, where), where + ".value");
  }

  // Adds a column right after the last filled one: the header first, then either a list of values
  // or one formula repeated down the filled rows. With neither, only the header is written.
  void add_column(const json& e, const std::string& where) {
    detail::require_object(e, where);
    detail::check_keys(e, {"sheet", "header", "values", "formula", "type", "width", "header_row"},
                       where);
    const auto& sheet = sheet_of(e, where);
    const std::string header = detail::text_member(e, "header", where, true);
    const json* values = detail::member(e, "values");
    const std::string formula = detail::text_member(e, "formula", where);
    if (values && !formula.empty())
      detail::fail(where + ": use \"values\" ou \"formula\", não os dois");
    if (values) {
      detail::require_array(*values, where + ".values");
      detail::check_count(values->size(), WriterLimits::max_sheet_rows, where + ".values");
    }
    int header_row = 0;
    if (const json* h = detail::member(e, "header_row")) {
      // The range is checked as a 64-bit number before the conversion to int below, so a huge
      // value cannot wrap into a valid row.
      if (!h->is_number_integer() || h->get<long long>() < 1 || h->get<long long>() > 1048576)
        detail::fail(where + ".header_row deve ser o número de uma linha (1, 2, …)");
      header_row = h->get<int>() - 1;
    }
    auto data = sheet_data(sheet);
    // Starts at -1 so that a sheet without filled cells gives column 0, which is A.
    int last_column = -1;
    // Starts at the header's row, so with nothing filled below it the formula loop runs zero
    // times.
    int last_row = header_row;
    for (auto row : data.children("row")) {
      bool has_cells = false;
      for (auto c : row.children("c"))
        if (const auto ref = detail::parse_cell(c.attribute("r").value());
            ref && (c.child("v") || c.child("f") || c.child("is"))) {
          // Only cells with a value, formula or inline text count; cells that carry just a style
          // do not push the new column to the right.
          last_column = std::max(last_column, ref->column);
          has_cells = true;
        }
      if (has_cells) last_row = std::max(last_row, row_number(row) - 1);
    }
    const int column = last_column + 1;
    // Columns count from 0 here, so 16383 is the last valid one.
    if (column >= 16384)
      detail::fail(where + ": a aba '" + sheet.name + "' não tem mais colunas livres");
    // The new header looks like its neighbour's.
    xml_node head = cell_node(row_node(data, header_row), column, header_row);
    if (column > 0) {
      // Copies the style before set_value runs, which keeps it. Only the left neighbour in the
      // header row is used, and only if it has a style; the cells below get none from here.
      for (auto c : row_node(data, header_row).children("c"))
        if (const auto ref = detail::parse_cell(c.attribute("r").value());
            ref && ref->column == column - 1 && c.attribute("s")) {
          if (!head.attribute("s")) head.append_attribute("s");
          head.attribute("s") = c.attribute("s").value();
        }
    }
    set_value(head, header, Hint::text, where + ".header");
    const Hint hint = hint_of(e, where);
    if (values) {
      // The first value goes right below the header, and the list may run past the last filled
      // row.
      for (std::size_t i = 0; i < values->size(); ++i) {
        const int row = header_row + 1 + static_cast<int>(i);
        put(sheet, column, row, (*values)[i], hint, detail::index_path(where + ".values", i));
      }
    } else if (!formula.empty()) {
      // Stops at the last filled row found before the column was added. With the header in row 1
      // and data down to row 4, it writes rows 2, 3 and 4, and "=B{row}*2" becomes "=B2*2" in the
      // first of them.
      for (int row = header_row + 1; row <= last_row; ++row) {
        std::string f = formula;
        // 5 is the length of the placeholder. The search goes on from the same position, and since
        // the inserted text is only digits it cannot match again, so the loop ends.
        for (auto at = f.find("{row}"); at != std::string::npos; at = f.find("{row}", at))
          f.replace(at, 5, std::to_string(row + 1));
        // Wrapped as a formula object so that it takes the same path, checks and limits in
        // set_value as a formula sent for a single cell.
        put(sheet, column, row, json{{"formula", f}}, Hint::none, where + ".formula");
      }
    }
    if (const json* w = detail::member(e, "width")) set_width(sheet, column, *w, where + ".width");
  }

  // Creates a sheet and fills its rows. A sheet exists only if four places agree: the workbook's
  // sheet list, its relationships, the content types and the Workbook object's own list; leaving
  // one out gives a broken file or a sheet that later edits cannot find.
  void add_sheet(const json& e, const std::string& where) {
    detail::require_object(e, where);
    detail::check_keys(e, {"name", "rows"}, where);
    const std::string name = detail::text_member(e, "name", where, true);
    if (name.size() > 31 || name.find_first_of(":\\/?*[]") != std::string::npos ||
        name.front() == '\'' || name.back() == '\'')
      detail::fail(where + ".name: nome de aba inválido '" + name +
                   "' (até 31 caracteres, sem : \\ / ? * [ ])");
    if (wb_.sheet(name)) detail::fail(where + ".name: já existe uma aba '" + name + "'");

    // Sheets added earlier in this request have no part in the package until it is written, so
    // their names are taken from the sheet list as well.
    const auto names = wb_.package().names();
    std::set<std::string> parts(names.begin(), names.end());
    for (const auto& s : wb_.sheets()) parts.insert(s.part);
    // Takes the first free number: with sheet1 and sheet3 present, the new part is sheet2.xml.
    int n = 1;
    while (parts.contains("xl/worksheets/sheet" + std::to_string(n) + ".xml")) ++n;
    const std::string part = "xl/worksheets/sheet" + std::to_string(n) + ".xml";

    auto doc = std::make_unique<pugi::xml_document>();
    auto root = doc->append_child("worksheet");
    root.append_attribute("xmlns") = ns_main;
    root.append_attribute("xmlns:r") = detail::ns_r;
    // A starting value that update_dimension replaces; it stays as it is when the sheet gets no
    // cells.
    root.append_child("dimension").append_attribute("ref") = "A1";
    // Must be there even when empty, because sheet_data refuses a sheet without it.
    root.append_child("sheetData");

    auto workbook = wb_.workbook_xml().document_element();
    auto sheets = workbook.child("sheets");
    // One more than the highest id in use. The number of sheets would not do, since deleted sheets
    // leave gaps: ids 1 and 5 give 6.
    unsigned sheet_id = 0;
    for (auto s : sheets.children("sheet"))
      sheet_id = std::max(sheet_id, s.attribute("sheetId").as_uint());
    std::set<std::string> ids;
    for (auto r : wb_.workbook_rels().document_element().children("Relationship"))
      ids.insert(r.attribute("Id").value());
    // Counts up until the id is unused, because two relationships with the same id would make the
    // sheet's link ambiguous.
    int k = 1;
    while (ids.contains("rIdZavo" + std::to_string(k))) ++k;
    const std::string rel_id = "rIdZavo" + std::to_string(k);

    auto entry = sheets.append_child("sheet");
    entry.append_attribute("name") = name.c_str();
    entry.append_attribute("sheetId") = sheet_id + 1;
    // The attribute must use the prefix this workbook declares for relationships, which need not
    // be "r".
    entry.append_attribute((wb_.r_prefix() + ":id").c_str()) = rel_id.c_str();
    auto rel = wb_.workbook_rels().document_element().append_child("Relationship");
    rel.append_attribute("Id") = rel_id.c_str();
    rel.append_attribute("Type") =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
    // Targets are relative to the workbook's folder: for "xl/workbook.xml" the base is "xl/" and
    // the target "worksheets/sheet2.xml". If the workbook lies elsewhere, the target is written
    // from the package root, with a leading slash.
    const std::string base = wb_.workbook_part().substr(0, wb_.workbook_part().rfind('/') + 1);
    rel.append_attribute("Target") =
        (part.starts_with(base) ? part.substr(base.size()) : "/" + part).c_str();
    auto over = wb_.content_types().document_element().append_child("Override");
    over.append_attribute("PartName") = ("/" + part).c_str();
    over.append_attribute("ContentType") =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
    wb_.mark_dirty(wb_.workbook_part());
    wb_.mark_dirty(wb_.rels_part());
    wb_.mark_dirty("[Content_Types].xml");
    wb_.add_sheet({name, part, rel_id}, std::move(doc));

    // Taken only after the sheet has joined the list; an earlier reference could be left dangling
    // when the vector grows.
    const auto& sheet = wb_.sheets().back();
    if (const json* rows = detail::member(e, "rows")) {
      detail::require_array(*rows, where + ".rows");
      detail::check_count(rows->size(), WriterLimits::max_sheet_rows, where + ".rows");
      // The widest content per column. Text counts its characters plus 1 and numbers at least 10;
      // other values leave it alone. Columns at 9 or less keep the default width and wider ones
      // stop at 60, so "Total" (6) sets nothing.
      std::vector<double> widths;
      for (std::size_t r = 0; r < rows->size(); ++r) {
        const std::string at = detail::index_path(where + ".rows", r);
        const json& row = (*rows)[r];
        detail::require_array(row, at);
        detail::check_count(row.size(), WriterLimits::max_sheet_columns, at);
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t c = 0; c < row.size(); ++c) {
          // No cell element is made for null, so gaps cost no space in the file.
          if (row[c].is_null()) continue;
          put(sheet, static_cast<int>(c), static_cast<int>(r), row[c], Hint::none,
              detail::index_path(at, c));
          if (row[c].is_string())
            widths[c] = std::max(widths[c], display_width(row[c].get<std::string>()) + 1);
          else if (row[c].is_number())
            widths[c] = std::max(widths[c], 10.0);
        }
      }
      // Columns as wide as their text, as in a new workbook.
      for (std::size_t c = 0; c < widths.size(); ++c)
        if (widths[c] > 9) set_width(sheet, static_cast<int>(c), std::min(widths[c], 60.0), where);
    } else {
      // Called for its side effect: without rows nothing else would mark the new part as dirty and
      // touched.
      sheet_data(sheet);
    }
  }

  // Sets one column's width without disturbing its neighbours, although the file may describe
  // several columns with a single range. The range check on the value sits here so that all
  // callers share it.
  void set_width(const detail::SheetEntry& sheet, int column, const json& w,
                 const std::string& where) {
    if (!w.is_number() || w.get<double>() <= 0 || w.get<double>() > 255)
      detail::fail(where + " deve ser um número entre 0 e 255");
    // Marks the sheet as changed and makes sure sheetData exists, which the insertion below needs
    // as its anchor: cols must stand before it.
    sheet_data(sheet);
    auto root = wb_.sheet_xml(sheet).document_element();
    auto cols = root.child("cols");
    if (!cols) cols = root.insert_child_before("cols", root.child("sheetData"));
    const int n = column + 1;  // <col> counts from 1
    xml_node before;
    for (auto col : cols.children("col")) {
      const int min = col.attribute("min").as_int();
      const int max = col.attribute("max").as_int();
      if (n >= min && n <= max) {
        // Split a range so that only this column changes.
        if (min < n) {
          // Setting C (3) in a range 1–5 leaves three entries: 1–2 with the old width, 3 with the
          // new one, and 4–5 with the old one. Both copies are made before the original is
          // narrowed, so they keep its attributes and outer bounds.
          auto left = cols.insert_copy_before(col, col);
          left.attribute("max") = n - 1;
        }
        if (max > n) {
          auto right = cols.insert_copy_after(col, col);
          right.attribute("min") = n + 1;
        }
        col.attribute("min") = n;
        col.attribute("max") = n;
        if (!col.attribute("width")) col.append_attribute("width");
        col.attribute("width") = w.get<double>();
        if (!col.attribute("customWidth")) col.append_attribute("customWidth");
        col.attribute("customWidth") = "1";
        return;
      }
      // Remembers the first range after the column, so that a new entry keeps the list in
      // ascending order.
      if (min > n && !before) before = col;
    }
    auto col = before ? cols.insert_child_before("col", before) : cols.append_child("col");
    col.append_attribute("min") = n;
    col.append_attribute("max") = n;
    col.append_attribute("width") = w.get<double>();
    col.append_attribute("customWidth") = "1";
  }

  // parse_column gives a column counted from 0, as set_width expects.
  void column_width(const json& e, const std::string& where) {
    detail::require_object(e, where);
    detail::check_keys(e, {"sheet", "column", "width"}, where);
    const auto& sheet = sheet_of(e, where);
    const std::string letters = detail::text_member(e, "column", where, true);
    const auto column = detail::parse_column(letters);
    if (!column) detail::fail(where + ".column: '" + letters + "' não é uma coluna (use A, B, …)");
    if (!e.contains("width")) detail::fail(where + ".width é obrigatório");
    set_width(sheet, *column, e["width"], where + ".width");
  }

  void update_dimension(const std::string& part) {
    for (const auto& sheet : wb_.sheets()) {
      if (sheet.part != part) continue;
      auto root = wb_.sheet_xml(sheet).document_element();
      auto dimension = root.child("dimension");
      // The range is optional in the file, so a sheet without one is left that way.
      if (!dimension) return;
      // Start values beyond any real position, so the first cell found replaces all four.
      int min_c = 1 << 30, min_r = 1 << 30, max_c = -1, max_r = -1;
      for (auto row : root.child("sheetData").children("row"))
        for (auto c : row.children("c"))
          if (const auto ref = detail::parse_cell(c.attribute("r").value())) {
            min_c = std::min(min_c, ref->column);
            min_r = std::min(min_r, ref->row);
            max_c = std::max(max_c, ref->column);
            max_r = std::max(max_r, ref->row);
          }
      // With no cells there is no range to write, and the old one stays.
      if (max_c < 0) return;
      // Cells from B2 to D5 give "B2:D5", and a single cell gives just "B2". Cells emptied by an
      // edit are still elements and still count.
      const std::string first = detail::cell_name(min_c, min_r);
      const std::string last = detail::cell_name(max_c, max_r);
      dimension.attribute("ref") = (first == last ? first : first + ":" + last).c_str();
    }
  }

  // A formula's cached result is what a reader shows until something
  // calculates again (LibreOffice keeps it on opening by default). The
  // results of formulas that read a changed sheet are dropped, then those of
  // formulas that read their sheets, until nothing more changes; sheets that
  // depend on no change keep their bytes.
  void drop_stale_results() {
    // Lower case because a formula may write a sheet's name in another case than the sheet list
    // does.
    std::set<std::string> changed;  // sheet names, lower case
    auto lower = [](std::string text) {
      for (auto& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return text;
    };
    for (const auto& sheet : wb_.sheets())
      if (touched_.contains(sheet.part)) changed.insert(lower(sheet.name));
    // Repeats because a sheet that loses results may feed one already passed. If C reads B, B
    // reads the edited A, and the order is C, B, A, the first pass strips B, the second C, and the
    // third finds nothing.
    for (bool more = true; more;) {
      more = false;
      for (const auto& sheet : wb_.sheets()) {
        auto data = wb_.sheet_xml(sheet).document_element().child("sheetData");
        bool stripped = false;
        for (auto row : data.children("row"))
          for (auto c : row.children("c")) {
            auto f = c.child("f");
            // A formula without a stored result, such as one just written by set_value, has
            // nothing to drop.
            if (!f || !c.child("v")) continue;
            bool reads_change = false;
            for (const auto& ref : detail::formula_references(f.text().get()))
              reads_change = reads_change ||
                             changed.contains(lower(ref.sheet.empty() ? sheet.name : ref.sheet));
            if (!reads_change) continue;
            c.remove_child("v");
            // The type described the removed result, for instance text or an error, and would mean
            // nothing without it.
            c.remove_attribute("t");
            stripped = true;
          }
        if (stripped) {
          wb_.mark_dirty(sheet.part);
          // insert reports true only for a name not yet in the set. Since the set can hold no more
          // names than there are sheets, the outer loop must end.
          more = changed.insert(lower(sheet.name)).second || more;
        }
      }
    }
  }

  // The calculation chain lists formula cells in calculation order; after
  // an edit it would be stale, and Excel reports a damaged file over it.
  void drop_calc_chain() {
    auto rels = wb_.workbook_rels().document_element();
    for (auto r = rels.child("Relationship"); r;) {
      // Fetched before the node may be removed, since a removed node no longer leads to its
      // siblings. The inner loop does the same.
      auto next = r.next_sibling("Relationship");
      if (std::strcmp(r.attribute("Type").value(), rel_calc_chain) == 0) {
        const std::string part =
            detail::resolve_part(wb_.workbook_part(), r.attribute("Target").value());
        // The part, its content type and its relationship go together; an entry left pointing at a
        // missing part would make the package inconsistent.
        wb_.package().remove(part);
        auto types = wb_.content_types().document_element();
        for (auto o = types.child("Override"); o;) {
          auto next_o = o.next_sibling("Override");
          // Content types name parts from the root with a leading slash, while the package uses
          // the path without it.
          if (("/" + part) == o.attribute("PartName").value()) types.remove_child(o);
          o = next_o;
        }
        rels.remove_child(r);
        wb_.mark_dirty(wb_.rels_part());
        wb_.mark_dirty("[Content_Types].xml");
      }
      r = next;
    }
    // Formulas are calculated again when the file is opened.
    auto workbook = wb_.workbook_xml().document_element();
    auto calc = workbook.child("calcPr");
    if (!calc) {
      // The order of elements in the workbook is fixed, so calcPr goes after the last of these
      // that is present. The names are listed in file order, so the last match wins.
      xml_node after;
      for (const char* name : {"sheets", "functionGroups", "externalReferences", "definedNames"})
        if (auto n = workbook.child(name)) after = n;
      calc = after ? workbook.insert_child_after("calcPr", after) : workbook.append_child("calcPr");
    }
    if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
    calc.attribute("fullCalcOnLoad") = "1";
    // Reached on every edit, so the workbook part is rewritten even when no sheet was added.
    wb_.mark_dirty(wb_.workbook_part());
  }

  // Not owned: the workbook must outlive the editor.
  detail::Workbook& wb_;
  // Parts of the sheets that were edited. An entry also means that the sheet's rows and cells all
  // have their positions written.
  std::set<std::string> touched_;
  // Base style and time flag to the index of the copy, so that a thousand dates in one style add
  // one style, not a thousand.
  std::map<std::pair<unsigned, bool>, unsigned> date_styles_;
};

}  // namespace

// Edits, writes and compares. An edit that fails leaves by exception before write, so the caller
// gets no half-edited file and its input bytes are untouched. The list of changes comes from
// comparing the two files, not from the request, so it shows what really differs.
EditResult xlsx_edit(std::string_view workbook, const nlohmann::json& edits) {
  detail::Workbook wb(workbook);
  Editor editor(wb);
  editor.apply(edits);
  EditResult result;
  result.bytes = wb.write();
  result.changes = document_diff(Format::xlsx, workbook, result.bytes);
  return result;
}

}  // namespace zavo::documents
