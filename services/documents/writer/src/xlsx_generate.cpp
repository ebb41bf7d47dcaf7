// A new workbook from the structured content the model sends, written by
// libxlsxwriter. It writes to a file only, so the workbook goes through a
// private temporary file that is removed before returning.
#include <xlsxwriter.h>

#include <strings.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cells.hpp"
#include "content.hpp"
#include "package.hpp"
#include "xml.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using detail::json;

// What a column does to plain values in cell: text turns numbers into strings, while number and
// date parse strings. Booleans, null and the formula and date objects ignore it.
enum class ColumnType { automatic, text, number, date };

struct Column {
  std::string header;
  ColumnType type = ColumnType::automatic;
  double width = 0;  // 0: from the content
  std::string format;
};

// One sheet to write, already checked for structure. rows points into the caller's JSON and is not
// a copy, so that JSON must outlive the spec.
struct SheetSpec {
  std::string name;
  // The path shown in error messages. The value "data" also marks the short input form, whose rows
  // sit directly under that name and not under ".rows".
  std::string where;
  std::vector<Column> columns;
  // True when at least one column has a header; the first row of the data is then ordinary data.
  bool header_from_columns = false;
  // Null when the sheet was sent without rows, which still gives a sheet, with a header if the
  // columns name one.
  const json* rows = nullptr;  // lists or objects
};

// Checked before the call to the library, because write_text does not look at the library's return
// value and an over-long text would be lost without an error.
constexpr std::size_t max_excel_text = 32767;

// Accepts the Portuguese words as well as the English ones, with and without the accent; an absent
// type counts as automatic.
ColumnType column_type(const std::string& name, const std::string& where) {
  if (name.empty() || name == "auto") return ColumnType::automatic;
  if (name == "text" || name == "texto") return ColumnType::text;
  if (name == "number" || name == "número" || name == "numero") return ColumnType::number;
  if (name == "date" || name == "data") return ColumnType::date;
  detail::fail(where + " deve ser \"text\", \"number\", \"date\" ou \"auto\" (veio \"" + name +
               "\")");
}

// Turns the two accepted input forms, a list of sheets or a single "data" list, into the same
// specs, then runs the checks that span sheets: total cells and repeated names. Cell values are
// not looked at here but while writing.
std::vector<SheetSpec> sheet_specs(const json& content) {
  detail::require_object(content, "content");
  std::vector<SheetSpec> specs;
  if (content.contains("sheets")) {
    // Each form checks its own keys, so a request that mixes "sheets" with "data" is refused
    // instead of having one part ignored.
    detail::check_keys(content, {"sheets"}, "content");
    const json& sheets = content["sheets"];
    detail::require_array(sheets, "sheets");
    if (sheets.empty()) detail::fail("sheets está vazio: a planilha precisa de ao menos uma aba");
    detail::check_count(sheets.size(), WriterLimits::max_sheets, "sheets");
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      const std::string where = detail::index_path("sheets", i);
      const json& s = sheets[i];
      detail::require_object(s, where);
      detail::check_keys(s, {"name", "columns", "rows"}, where);
      SheetSpec spec;
      spec.where = where;
      spec.name = detail::text_member(s, "name", where);
      // Numbered by position among the sheets, so a nameless second sheet is "Planilha2" even if
      // the first has a name.
      if (spec.name.empty()) spec.name = "Planilha" + std::to_string(i + 1);
      if (const json* cols = detail::member(s, "columns")) {
        detail::require_array(*cols, where + ".columns");
        detail::check_count(cols->size(), WriterLimits::max_sheet_columns, where + ".columns");
        for (std::size_t c = 0; c < cols->size(); ++c) {
          const std::string cw = detail::index_path(where + ".columns", c);
          const json& col = (*cols)[c];
          Column column;
          // A bare string is short for a column with just a header, leaving type and width
          // automatic.
          if (col.is_string()) {
            column.header = col.get<std::string>();
          } else {
            detail::require_object(col, cw);
            detail::check_keys(col, {"header", "type", "width", "format"}, cw);
            column.header = detail::text_member(col, "header", cw);
            column.type = column_type(detail::text_member(col, "type", cw), cw + ".type");
            column.format = detail::text_member(col, "format", cw);
            if (const json* w = detail::member(col, "width")) {
              if (!w->is_number() || w->get<double>() <= 0 || w->get<double>() > 255)
                detail::fail(cw + ".width deve ser um número entre 0 e 255");
              column.width = w->get<double>();
            }
          }
          spec.columns.push_back(std::move(column));
        }
        // Columns may give only types or widths. If none has a header, the flag stays false and
        // the header is taken from the rows.
        spec.header_from_columns = std::any_of(spec.columns.begin(), spec.columns.end(),
                                               [](const Column& c) { return !c.header.empty(); });
      }
      spec.rows = detail::member(s, "rows");
      specs.push_back(std::move(spec));
    }
  } else {
    detail::check_keys(content, {"sheet_name", "data"}, "content");
    SheetSpec spec;
    spec.where = "data";
    spec.name = detail::text_member(content, "sheet_name", "");
    if (spec.name.empty()) spec.name = "Sheet1";
    spec.rows = detail::member(content, "data");
    // Required here, unlike "rows" in the other form, because this form has nothing else to
    // describe a sheet.
    if (!spec.rows)
      detail::fail(
          "content precisa de \"sheets\" (lista de abas) ou de \"data\" (lista de linhas)");
    specs.push_back(std::move(spec));
  }
  std::size_t cells = 0;
  std::set<std::string> names;
  for (auto& spec : specs) {
    const std::string rows_where = spec.where == "data" ? "data" : spec.where + ".rows";
    if (spec.rows) {
      detail::require_array(*spec.rows, rows_where);
      detail::check_count(spec.rows->size(), WriterLimits::max_sheet_rows, rows_where);
      // Counts the entries of each list or object, nulls included. A row that is neither counts as
      // 1 here and is refused later, when the sheet is written.
      for (const auto& row : *spec.rows) cells += row.is_structured() ? row.size() : 1;
    }
    std::string folded;
    // Names are compared without case, since "Vendas" and "vendas" cannot both be sheets of one
    // workbook. Only ASCII letters are folded.
    for (char c : spec.name)
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.insert(folded).second) detail::fail("há duas abas com o nome '" + spec.name + "'");
  }
  // The limit applies to all sheets together and is checked before any file is created.
  if (cells > WriterLimits::max_cells)
    detail::fail("a planilha tem " + std::to_string(cells) + " células; o limite é " +
                 std::to_string(WriterLimits::max_cells));
  return specs;
}

// A private temporary file for the library to write to.
class TempFile {
 public:
  // Reserves a unique file name by creating the file. If this throws, the destructor does not run,
  // and there is no file to remove either.
  TempFile() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    path_ = (dir / "zavo-xlsx-XXXXXX").string();
    // mkstemp replaces the X's in the string itself, so path_ holds the real name afterwards; it
    // also creates the file readable by its owner only.
    const int fd = mkstemp(path_.data());
    if (fd < 0)
      throw WriterError("não foi possível preparar a planilha (pasta temporária indisponível)");
    // Only the name is needed, because the library opens the file again by path.
    close(fd);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  // A copy would remove the same file a second time, possibly while the other object still uses
  // it.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
  std::string dir() const { return std::filesystem::path(path_).parent_path().string(); }

 private:
  std::string path_;
};

// Owns the library's workbook for one file. The calls go build, then close; after close the object
// can only report its formula count. Errors leave by exception, and the destructor then releases
// the workbook.
class XlsxBuilder {
 public:
  XlsxBuilder(const std::vector<SheetSpec>& specs, const std::string& path,
              const std::string& tmpdir)
      : specs_(specs), tmpdir_(tmpdir) {
    lxw_workbook_options options{};
    // Rows are written in order and leave memory as soon as the next begins.
    options.constant_memory = LXW_TRUE;
    // The string is a member, so the pointer stays valid for as long as the builder exists.
    options.tmpdir = tmpdir_.data();
    book_ = workbook_new_opt(path.c_str(), &options);
    if (!book_) throw WriterError("não foi possível preparar a planilha");
    // Formats belong to the workbook and are freed with it, so these pointers must not be used
    // after close.
    header_ = workbook_add_format(book_);
    format_set_bold(header_);
    format_set_bg_color(header_, 0xD9E2F3);
    format_set_bottom(header_, LXW_BORDER_THIN);
    date_ = workbook_add_format(book_);
    format_set_num_format(date_, "dd/mm/yyyy");
    date_time_ = workbook_add_format(book_);
    format_set_num_format(date_time_, "dd/mm/yyyy hh:mm");
  }
  ~XlsxBuilder() {
    if (book_) workbook_close(book_);  // only after a failure: removes its temporary files
  }
  // Two builders holding the same workbook would both close it.
  XlsxBuilder(const XlsxBuilder&) = delete;
  XlsxBuilder& operator=(const XlsxBuilder&) = delete;

  // Checks and records all the names before writing the first cell, so that a formula in the first
  // sheet may refer to the last one.
  void build() {
    for (const auto& spec : specs_) {
      if (workbook_validate_sheet_name(book_, spec.name.c_str()) != LXW_NO_ERROR)
        detail::fail(spec.where + ": nome de aba inválido '" + spec.name +
                     "' (até 31 caracteres, sem : \\ / ? * [ ])");
      sheet_names_.push_back(spec.name);
    }
    for (const auto& spec : specs_) sheet(spec);
  }

  void close() {
    const lxw_error error = workbook_close(book_);
    // workbook_close frees the workbook even when it reports an error. Clearing the pointer before
    // the check keeps the destructor from closing it again when the throw below happens.
    book_ = nullptr;
    if (error != LXW_NO_ERROR)
      throw WriterError(std::string("não foi possível gravar a planilha (") + lxw_strerror(error) +
                        ")");
  }

 private:
  // Writes one sheet from top to bottom: choose the header, write it, then the rows, while
  // collecting how wide each column must be. Column widths are set at the end, when all the
  // content has been seen.
  void sheet(const SheetSpec& spec) {
    lxw_worksheet* ws = workbook_add_worksheet(book_, spec.name.c_str());
    if (!ws) detail::fail(spec.where + ": não foi possível criar a aba '" + spec.name + "'");
    const std::string rows_where = spec.where == "data" ? "data" : spec.where + ".rows";
    // Lets rows refer to something when none were sent, so the code below needs no null checks.
    const json empty = json::array();
    const json& rows = spec.rows ? *spec.rows : empty;

    // The header: the columns' names, the first object's keys, or the first row.
    std::vector<std::string> keys;
    std::vector<std::string> header;
    std::size_t first_data = 0;
    // Headers from the columns win over the rows. Otherwise an object's keys serve, in the order
    // nlohmann::json iterates them, which is sorted by key and not the order sent.
    if (spec.header_from_columns) {
      for (const auto& c : spec.columns) header.push_back(c.header);
    } else if (!rows.empty() && rows.front().is_object()) {
      for (const auto& [k, _] : rows.front().items()) header.push_back(k);
    } else if (!rows.empty() && rows.front().is_array()) {
      for (std::size_t c = 0; c < rows.front().size(); ++c)
        header.push_back(
            detail::scalar_text(rows.front()[c], detail::index_path(rows_where + "[0]", c)));
      // The first list became the header, so the data starts at the second. In the other two cases
      // the first row is data.
      first_data = 1;
    }
    // Keys are used only when rows are objects. If the columns gave headers, those headers are the
    // keys that the objects must use.
    if (!rows.empty() && rows.front().is_object()) keys = header;
    std::vector<Column> columns = spec.columns;
    const std::size_t width = std::max(header.size(), columns.size());
    // Header and column list may differ in length; both vectors get the larger size, so any index
    // within either is valid.
    columns.resize(width);
    std::vector<double> widths(width, 0);

    // The row in the sheet, which is not the index in the input: with object rows, input row 0
    // goes to sheet row 1, below the header.
    lxw_row_t row_index = 0;
    if (!header.empty()) {
      for (std::size_t c = 0; c < header.size(); ++c) {
        write_text(ws, 0, c, header[c], header_, rows_where + " (cabeçalho)");
        widths[c] = std::max(widths[c], display_width(header[c]) + 2);
      }
      worksheet_freeze_panes(ws, 1, 0);
      row_index = 1;
    }

    // Errors use r, the position in the sender's list, while writing uses row_index.
    for (std::size_t r = first_data; r < rows.size(); ++r, ++row_index) {
      const json& row = rows[r];
      const std::string at = detail::index_path(rows_where, r);
      if (!keys.empty()) {
        if (!row.is_object())
          detail::fail(at + " deve ser um objeto como a primeira linha (veio " +
                       std::string(detail::type_name(row)) + ")");
        // An unknown key is an error, because its value would otherwise vanish from the sheet
        // unnoticed.
        for (const auto& [k, v] : row.items())
          if (std::find(keys.begin(), keys.end(), k) == keys.end())
            detail::fail(at + " tem a coluna '" + k + "', que a primeira linha não tem");
        // Goes by the header's order, not the object's, so values line up under their headers. A
        // missing key leaves the cell blank.
        for (std::size_t c = 0; c < keys.size(); ++c)
          if (row.contains(keys[c]))
            cell(ws, row_index, c, row[keys[c]], columns[c], detail::key_path(at, keys[c]), widths);
      } else {
        if (!row.is_array())
          detail::fail(at + " deve ser uma lista de células (veio " +
                       std::string(detail::type_name(row)) + ")");
        // Checked for each row, since a row may be longer than the header and so pass the limit on
        // its own.
        detail::check_count(row.size(), WriterLimits::max_sheet_columns, at);
        // Must come before the cells are written, because cell uses columns[c] and widths[c]
        // without a bounds check.
        if (row.size() > columns.size()) {
          columns.resize(row.size());
          widths.resize(row.size(), 0);
        }
        for (std::size_t c = 0; c < row.size(); ++c)
          cell(ws, row_index, c, row[c], columns[c], detail::index_path(at, c), widths);
      }
    }
    // Needs a header and at least one data row. With a header and three rows, row_index ends at 4
    // and the filter covers rows 0 to 3. Columns beyond the header stay outside it.
    if (!header.empty() && row_index > 1)
      worksheet_autofilter(ws, 0, 0, row_index - 1, static_cast<lxw_col_t>(header.size() - 1));

    for (std::size_t c = 0; c < columns.size(); ++c) {
      // A width sent for the column is used as it is. Otherwise the measured one is kept between 8
      // and 60: a column needing 6 gets 8, and a long paragraph stops at 60.
      double w = columns[c].width > 0 ? columns[c].width : std::clamp(widths[c], 8.0, 60.0);
      lxw_format* f = nullptr;
      if (!columns[c].format.empty()) f = number_format(columns[c].format);
      worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w, f);
    }
  }

  // Gives the same format object to columns with the same code, so the workbook holds one format
  // per code.
  lxw_format* number_format(const std::string& code) {
    for (auto& [c, f] : number_formats_)
      if (c == code) return f;
    lxw_format* f = workbook_add_format(book_);
    format_set_num_format(f, code.c_str());
    number_formats_.emplace_back(code, f);
    return f;
  }

  // Counts every byte that does not continue a UTF-8 character, so "número" gives 6 although it
  // takes 7 bytes.
  static double display_width(const std::string& text) {
    double n = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++n;  // characters, not bytes
    return n;
  }

  void write_text(lxw_worksheet* ws, lxw_row_t r, std::size_t c, const std::string& text,
                  lxw_format* f, const std::string& where) {
    if (text.size() > max_excel_text)
      detail::fail(where + ": texto longo demais para uma célula (no máximo 32767 caracteres)");
    worksheet_write_string(ws, r, static_cast<lxw_col_t>(c), text.c_str(), f);
  }

  // Serves both date columns and {"date": …} cells. The date is written as a number, and the
  // format, with or without hours, makes it readable.
  void write_date(lxw_worksheet* ws, lxw_row_t r, std::size_t c, const std::string& text,
                  const std::string& where, std::vector<double>& widths) {
    const auto d = detail::parse_date(text);
    if (!d)
      detail::fail(where + ": data inválida '" + text +
                   "' (use AAAA-MM-DD, DD/MM/AAAA ou AAAA-MM-DDTHH:MM)");
    worksheet_write_number(ws, r, static_cast<lxw_col_t>(c), detail::date_serial(*d),
                           d->has_time ? date_time_ : date_);
    // Fixed widths with some room, because the shown text has a fixed length: 10 characters for
    // the day, 16 with the time.
    widths[c] = std::max(widths[c], d->has_time ? 17.0 : 12.0);
  }

  // Writes one value by its JSON type and raises the column's width to fit it. The caller must
  // have sized widths to include column c. Null returns at once, so no cell is written.
  void cell(lxw_worksheet* ws, lxw_row_t r, std::size_t c, const json& v, const Column& column,
            const std::string& where, std::vector<double>& widths) {
    const auto col = static_cast<lxw_col_t>(c);
    switch (v.type()) {
      case json::value_t::null:
        return;
      case json::value_t::boolean:
        worksheet_write_boolean(ws, r, col, v.get<bool>(), nullptr);
        widths[c] = std::max(widths[c], 7.0);
        return;
      case json::value_t::number_integer:
      case json::value_t::number_unsigned:
      case json::value_t::number_float: {
        // Keeps codes such as invoice numbers as text; a date or number column leaves a JSON
        // number as it is.
        if (column.type == ColumnType::text) {
          const std::string text = detail::scalar_text(v, where);
          write_text(ws, r, c, text, nullptr, where);
          widths[c] = std::max(widths[c], display_width(text) + 1);
          return;
        }
        worksheet_write_number(ws, r, col, v.get<double>(), nullptr);
        widths[c] = std::max(widths[c], display_width(detail::number_text(v.get<double>())) + 2);
        return;
      }
      case json::value_t::string: {
        const std::string text = v.get<std::string>();
        // An empty string is not parsed in date and number columns, so a blank entry there is no
        // error.
        if (column.type == ColumnType::date && !text.empty())
          return write_date(ws, r, c, text, where, widths);
        if (column.type == ColumnType::number && !text.empty()) {
          const auto n = detail::parse_number(text);
          if (!n) detail::fail(where + ": número inválido '" + text + "'");
          worksheet_write_number(ws, r, col, *n, nullptr);
          // Measures the text as sent, which may be longer than the number it stands for.
          widths[c] = std::max(widths[c], display_width(text) + 2);
          return;
        }
        write_text(ws, r, c, text, nullptr, where);
        widths[c] = std::max(widths[c], display_width(text) + 1);
        return;
      }
      case json::value_t::object: {
        detail::check_keys(v, {"formula", "date"}, where);
        // check_keys lets through an empty object and one with both keys, and this refuses them.
        if (v.size() != 1) detail::fail(where + " deve ter só \"formula\" ou só \"date\"");
        if (v.contains("date")) {
          if (!v["date"].is_string()) detail::fail(where + ".date deve ser um texto");
          return write_date(ws, r, c, v["date"].get<std::string>(), where + ".date", widths);
        }
        if (!v["formula"].is_string()) detail::fail(where + ".formula deve ser um texto");
        std::string formula = v["formula"].get<std::string>();
        // The leading sign may be present or absent, so a lone "=" is as empty as "".
        if (formula.empty() || formula == "=") detail::fail(where + ".formula está vazia");
        if (formula.size() > 8192)
          detail::fail(where + ".formula é longa demais (no máximo 8192 caracteres)");
        check_formula(formula, where + ".formula");
        // The count tells xlsx_generate whether the finished file needs the second pass.
        ++formulas_;
        if (worksheet_write_formula(ws, r, col, formula.c_str(), nullptr) != LXW_NO_ERROR)
          detail::fail(where + ": não foi possível gravar a fórmula");
        // The result is unknown at this point, so a usual number's width is assumed.
        widths[c] = std::max(widths[c], 10.0);
        return;
      }
      default:
        detail::fail(
            where +
            " deve ser texto, número, booleano, nulo, {\"formula\": …} ou {\"date\": …} (veio " +
            std::string(detail::type_name(v)) + ")");
    }
  }

  // A formula pointing at a sheet this workbook lacks would open as #REF!.
  void check_formula(const std::string& formula, const std::string& where) const {
    bool broken = false;
    for (const auto& ref : detail::formula_references(formula, &broken)) {
      // Without a sheet name the reference is to the formula's own sheet, which exists.
      if (ref.sheet.empty()) continue;
      const bool known = std::any_of(
          sheet_names_.begin(), sheet_names_.end(),
          [&](const std::string& n) { return strcasecmp(n.c_str(), ref.sheet.c_str()) == 0; });
      if (!known) detail::fail(where + " aponta para a aba '" + ref.sheet + "', que não existe");
    }
    if (broken) detail::fail(where + " contém #REF! (referência quebrada)");
  }

  // Only referred to: the specs, and the JSON they point into, must outlive the builder.
  const std::vector<SheetSpec>& specs_;
  std::string tmpdir_;
  // Null once closed, which is how the destructor knows that there is nothing left to release.
  lxw_workbook* book_ = nullptr;
  lxw_format* header_ = nullptr;
  lxw_format* date_ = nullptr;
  lxw_format* date_time_ = nullptr;
  std::vector<std::pair<std::string, lxw_format*>> number_formats_;
  // Names of all the sheets, filled by build before any sheet is written; check_formula depends on
  // that.
  std::vector<std::string> sheet_names_;
  std::size_t formulas_ = 0;

 public:
  std::size_t formulas() const { return formulas_; }
};

// The library stores 0 as every formula's result, and LibreOffice shows
// stored results as they are: the results go, so that readers calculate.
std::string without_formula_results(const std::string& bytes) {
  auto package = detail::Package::open(bytes);
  for (const auto& name : package.names()) {
    // Only worksheet parts hold cells; the rest of the package is passed over.
    if (!name.starts_with("xl/worksheets/") || !name.ends_with(".xml")) continue;
    pugi::xml_document sheet;
    detail::parse_part(sheet, package.get(name), name);
    bool changed = false;
    for (auto row : sheet.document_element().child("sheetData").children("row"))
      for (auto c : row.children("c"))
        if (c.child("f") && c.child("v")) {
          c.remove_child("v");
          // The type described the result just removed.
          c.remove_attribute("t");
          changed = true;
        }
    // Sheets without formulas are not saved again and keep the bytes the library wrote.
    if (changed) package.put(name, detail::save_part(sheet));
  }
  pugi::xml_document workbook;
  detail::parse_part(workbook, package.get("xl/workbook.xml"), "xl/workbook.xml");
  auto calc = workbook.document_element().child("calcPr");
  if (!calc) calc = workbook.document_element().append_child("calcPr");
  if (!calc.attribute("fullCalcOnLoad")) calc.append_attribute("fullCalcOnLoad");
  // With the results gone, readers have to be told to calculate when they open the file.
  calc.attribute("fullCalcOnLoad") = "1";
  package.put("xl/workbook.xml", detail::save_part(workbook));
  return package.write();
}

}  // namespace

// Checks the content, lets the library write a temporary file, reads it back and, if there are
// formulas, removes their stored results.
std::string xlsx_generate(const nlohmann::json& content) {
  const auto specs = sheet_specs(content);
  // Declared before the builder so that it is destroyed after it: on a failure the builder closes
  // the workbook first, and only then is the file removed.
  TempFile file;
  std::size_t formulas = 0;
  {
    // The inner scope ends the builder before the file is read; its formula count has to be copied
    // out first.
    XlsxBuilder builder(specs, file.path(), file.dir());
    builder.build();
    builder.close();
    formulas = builder.formulas();
  }
  std::ifstream in(file.path(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An unreadable file also ends up here, since reading from a stream that failed to open gives no
  // bytes.
  if (bytes.empty()) throw WriterError("não foi possível gravar a planilha");
  // Without formulas the file is returned as written, which saves unpacking and packing it again.
  return formulas > 0 ? without_formula_results(bytes) : bytes;
}

}  // namespace zavo::documents
