// Excel workbooks (.xlsx, .xlsm): each sheet as a table with its name, the
// cells by reference, values as text (shared strings resolved, dates as
// dates, percentages as percentages) and the formula beside a computed value.
// The sheet is streamed: a reading stops at the character limit without
// unpacking the rest, and a later one starts from a row.

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "formats.hpp"
#include "sheet_text.hpp"
#include "xml_reader.hpp"

namespace zavo::documents::detail {

namespace {

struct SheetEntry {
  std::string name;
  std::string part;
};

std::string resolve_target(const std::string& target) {
  // A leading slash means a path from the root of the package; other targets are relative to the
  // workbook's folder, so "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return "xl/" + target;
}

// Joins two parts: the workbook gives the names and order of the sheets, its relationships the
// part behind each id. A sheet whose id has no target is left out; without the relationships the
// list is empty, which xlsx_read reports. Also stores whether the workbook counts dates from 1904.
std::vector<SheetEntry> read_sheets(ZipPackage& package, bool* date1904) {
  auto workbook = package.read("xl/workbook.xml");
  if (!workbook)
    throw DocumentError("o arquivo não é uma planilha do Excel (falta xl/workbook.xml)");
  std::map<std::string, std::string> targets;
  if (auto rels = package.read("xl/_rels/workbook.xml.rels")) {
    XmlReader x(*rels);
    while (x.next()) {
      if (x.is_start("Relationship")) targets[x.attr("Id")] = resolve_target(x.attr("Target"));
    }
  }
  std::vector<SheetEntry> sheets;
  XmlReader x(*workbook);
  while (x.next()) {
    if (x.is_start("workbookPr")) {
      const std::string v = x.attr("date1904");
      *date1904 = v == "1" || v == "true";
    } else if (x.is_start("sheet")) {
      auto t = targets.find(x.relationship_id());
      if (t != targets.end()) sheets.push_back({x.attr("name"), t->second});
    }
  }
  return sheets;
}

// Cells of type "s" refer to these strings by position. Without the part the list is empty, and
// such cells are shown as empty.
std::vector<std::string> read_shared_strings(ZipPackage& package) {
  std::vector<std::string> strings;
  auto stream = package.open("xl/sharedStrings.xml");
  if (!stream) return strings;
  XmlReader x(*stream);
  std::string current;
  bool in_t = false;
  int phonetic = 0;
  while (x.next()) {
    if (x.is_start("si")) {
      current.clear();
    } else if (x.is_end("si")) {
      // Pushed even when empty: leaving one out would shift the index of the strings after it.
      strings.push_back(std::move(current));
      current.clear();
    } else if (x.is_start("rPh")) {
      // Phonetic runs hold the reading of East Asian text, not the cell's text, so their t
      // elements are ignored.
      ++phonetic;
    } else if (x.is_end("rPh")) {
      --phonetic;
    } else if (x.is_start("t")) {
      in_t = true;
    } else if (x.is_end("t")) {
      in_t = false;
    } else if (x.is_text() && in_t && phonetic == 0) {
      // Formatted text is split into several runs, each with its own t; they are joined until the
      // si element ends.
      current += x.text();
    }
  }
  return strings;
}

// The ways a number can be written. general also covers formats that are not told apart here, such
// as currency, whose value is shown without its symbol.
enum class Shown { general, date, datetime, time, percent, fixed2 };

bool is_date_code(const std::string& code) {
  // Letters of dates and times outside quotes and brackets ("[Red]", "\"kg\"").
  bool quoted = false;
  int bracket = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    // A backslash makes the next character literal, so both are stepped over and an escaped letter
    // is not taken for a date.
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') ++bracket;
    if (c == ']') --bracket;
    // In "[Red]0.00" the letters lie inside brackets and the code stays a plain number. In
    // "[h]:mm" the h is passed over too, but the mm outside makes it a date or time code.
    if (bracket > 0) continue;
    if (c == 'd' || c == 'D' || c == 'y' || c == 'Y' || c == 'm' || c == 'M' || c == 'h' ||
        c == 'H' || c == 's' || c == 'S') {
      return true;
    }
  }
  return false;
}

Shown shown_by_code(const std::string& code) {
  // Tested first, so a code with a percent sign is not examined for date letters.
  if (code.find('%') != std::string::npos) return Shown::percent;
  if (is_date_code(code)) {
    // The letter m means month or minute, so it decides nothing alone: "dd/mm/yyyy" has a day,
    // "mm:ss" a clock, "dd/mm/yyyy hh:mm" both, and "mmm" neither, which counts as a date.
    const bool day = code.find_first_of("dDyY") != std::string::npos;
    const bool clock = code.find_first_of("hHsS") != std::string::npos;
    if (day && clock) return Shown::datetime;
    if (day || !clock) return Shown::date;  // "mmm/yy"-like codes name only months
    return Shown::time;
  }
  return Shown::general;
}

// The built-in formats have fixed ids that a workbook can use without declaring a code, so they
// are known by number.
Shown shown_builtin(int id) {
  if (id >= 14 && id <= 17) return Shown::date;
  if (id == 22) return Shown::datetime;
  if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return Shown::time;
  if (id == 9 || id == 10) return Shown::percent;
  if (id == 2 || id == 4) return Shown::fixed2;
  return Shown::general;
}

// How each cell style shows a number, by style index.
std::vector<Shown> read_styles(ZipPackage& package) {
  // A cell's s attribute indexes this list, so its order must be that of the xf elements in
  // cellXfs.
  std::vector<Shown> shown;
  auto part = package.read("xl/styles.xml");
  if (!part) return shown;
  std::map<int, std::string> codes;
  XmlReader x(*part);
  bool in_cell_xfs = false;
  while (x.next()) {
    if (x.is_start("numFmt")) {
      codes[std::atoi(x.attr("numFmtId").c_str())] = x.attr("formatCode");
    } else if (x.is_start("cellXfs")) {
      in_cell_xfs = true;
    } else if (x.is_end("cellXfs")) {
      in_cell_xfs = false;
    } else if (in_cell_xfs && x.is_start("xf")) {
      const int id = std::atoi(x.attr("numFmtId").c_str());
      auto code = codes.find(id);
      // A code declared in the workbook comes before the built-in meaning of the id. The numFmts
      // element precedes cellXfs in the part, so the codes are known by now.
      shown.push_back(code != codes.end() ? shown_by_code(code->second) : shown_builtin(id));
    }
  }
  return shown;
}

std::string general_number(double v) {
  char buffer[40];
  // Fifteen significant digits hide the noise of binary fractions: a stored 0.30000000000000004 is
  // written as 0.3.
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

// A date serial as "dd/mm/aaaa" (and the time when it has one).
std::string date_text(double serial, bool date1904, Shown shown) {
  // 2958465 is 31/12/9999 in the 1900 system. A value outside the range is shown as the number it
  // is; the test also keeps infinities and NaN away from the conversion to long.
  if (!std::isfinite(serial) || serial < 0 || serial > 2958465) return general_number(serial);
  long days = static_cast<long>(std::floor(serial));
  const double fraction = serial - static_cast<double>(days);
  // The fraction of the serial is the part of the day: 0.75 gives 64800 seconds, 18:00. Rounding
  // absorbs the inexact fractions in which times are stored.
  auto seconds = static_cast<long>(std::lround(fraction * 86400.0));
  // Rounding can reach a full day: 45291.999999 gives 86400 seconds, which becomes 00:00 of day
  // 45292 rather than 24:00.
  if (seconds >= 86400) {
    ++days;
    seconds -= 86400;
  }
  char time[48];
  std::snprintf(time, sizeof time, "%02ld:%02ld", seconds / 3600, (seconds / 60) % 60);
  // A time format drops the whole days, so 1.5 is shown as 12:00.
  if (shown == Shown::time) return time;
  // Days from 1899-12-30 (Excel's 1900 system, past its fictitious
  // 29/02/1900) or from 1904-01-01; civil date from the day count.
  long z = days + (date1904 ? 1462 : 0) - 25569 + 719468;  // to days since 0000-03-01
  // The Gregorian calendar repeats every 146097 days, or 400 years. Serial 45292 gives z = 739191,
  // era 5 and day 8706 of that era.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365: (8706 - 5) / 365 = 23, so y is 23 + 5 * 400 =
  // 2023.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, which puts the leap day at the end. Day 306 of the year gives mp =
  // 10, so d = 1 and m = 1.
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp + (mp < 10 ? 3 : -9);
  // January and February belong to the year that began the March before, so one is added: the
  // example ends as 01/01/2024.
  if (m <= 2) ++y;
  char out[80];
  std::snprintf(out, sizeof out, "%02ld/%02ld/%04ld", d, m, y);
  std::string text = out;
  // A time is shown even under a date-only format when the serial has one, so that no part of the
  // value is lost.
  if (shown == Shown::datetime || seconds != 0) text += std::string(" ") + time;
  return text;
}

std::string number_text(const std::string& raw, Shown shown, bool date1904) {
  char* end = nullptr;
  const double v = std::strtod(raw.c_str(), &end);
  // Nothing was parsed, so the raw text is shown rather than a zero.
  if (end == raw.c_str()) return raw;
  switch (shown) {
    case Shown::date:
    case Shown::datetime:
    case Shown::time:
      return date_text(v, date1904, shown);
    case Shown::percent:
      // The file stores the fraction: 0.15 is shown as 15%. Decimals follow the value, not the
      // number of places in the format.
      return general_number(v * 100.0) + "%";
    case Shown::fixed2: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2f", v);
      return buffer;
    }
    case Shown::general:
      break;
  }
  return general_number(v);
}

// "C12" → column 2 (from 0), row 12; false when it is no reference.
bool parse_ref(const std::string& ref, std::size_t* column, long* row) {
  // The letters form a number in base 26 without a zero, the reverse of column_letters: in "AA10",
  // c goes 1, then 27, and the column is 26.
  std::size_t i = 0, c = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') c = c * 26 + (ref[i++] - 'A' + 1);
  // Refuses a reference with no letters, one with no digits, and columns past 16384 (XFD), the
  // last one Excel has.
  if (i == 0 || i == ref.size() || c > 16384) return false;
  long r = 0;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + (ref[i] - '0');
    // Checked at each digit, so a long run of digits cannot overflow r.
    if (r > 1048576) return false;
  }
  *column = c - 1;
  *row = r;
  return r > 0;
}

struct Workbook {
  std::vector<SheetEntry> sheets;
  std::vector<std::string> strings;
  std::vector<Shown> styles;
  bool date1904 = false;
};

struct SheetPart {
  std::string table;
  long stopped_at = 0;  // row to read next, 0 when the sheet ended
  std::vector<std::string> merged;
};

// Streams one sheet and keeps the rows from first_row on while they fit in max_chars. Rows before
// it are still parsed, as the XML has to be read from the start, but their cells are not rendered.
SheetPart read_sheet(ZipPackage& package, const Workbook& book, const SheetEntry& sheet,
                     long first_row, std::size_t max_chars) {
  SheetPart out;
  auto stream = package.open(sheet.part);
  if (!stream) throw DocumentError("a planilha \"" + sheet.name + "\" falta no arquivo");
  XmlReader x(*stream);
  SheetText text(max_chars);
  long row = 0, next_row = 1;
  std::vector<std::string> cells;
  std::size_t column = 0, next_column = 0;
  std::string type, value, formula, inline_text;
  int style = 0;
  bool in_v = false, in_f = false, in_is = false, in_t = false;
  while (x.next()) {
    if (x.is_start("row")) {
      const std::string r = x.attr("r");
      // The r attribute is optional: a row without it follows the previous one, and cells do the
      // same through next_column.
      row = r.empty() ? next_row : std::atol(r.c_str());
      next_row = row + 1;
      next_column = 0;
      cells.clear();
    } else if (x.is_end("row")) {
      // The row that does not fit is the one to start from next time. Leaving here also leaves out
      // the merged cells, which come after the rows in the part, so they are listed only when the
      // sheet was read to its end.
      if (row >= first_row && !text.add(row, std::move(cells))) {
        out.stopped_at = row;
        break;
      }
      cells.clear();
    } else if (x.is_start("c")) {
      long r = 0;
      if (!parse_ref(x.attr("r"), &column, &r)) column = next_column;
      next_column = column + 1;
      type = x.attr("t");
      style = std::atoi(x.attr("s").c_str());
      value.clear();
      formula.clear();
      inline_text.clear();
    } else if (x.is_end("c")) {
      if (row < first_row) continue;
      std::string shown;
      if (type == "s") {
        const auto index = static_cast<std::size_t>(std::atol(value.c_str()));
        // An index outside the list, a negative one included since it turns into a huge unsigned
        // number, gives an empty cell.
        shown = index < book.strings.size() ? book.strings[index] : "";
      } else if (type == "inlineStr") {
        shown = inline_text;
      } else if (type == "b") {
        shown = value == "1" ? "VERDADEIRO" : "FALSO";
      } else if (type == "str" || type == "e") {
        shown = value;
      } else if (!value.empty()) {
        const Shown how = style >= 0 && static_cast<std::size_t>(style) < book.styles.size()
                              ? book.styles[static_cast<std::size_t>(style)]
                              : Shown::general;
        shown = number_text(value, how, book.date1904);
      }
      // The stored result comes first, then the formula: "42 [=SUM(A1:A3)]".
      if (!formula.empty()) shown += " [=" + formula + "]";
      // Cells without a reference are counted up and could run past the last column, so the bound
      // is checked before cells grows.
      if (column < 16384) {
        // Empty cells are usually absent from the XML; growing to the column fills the gap and
        // keeps the later cells under their own letter.
        if (cells.size() <= column) cells.resize(column + 1);
        cells[column] = std::move(shown);
      }
    } else if (x.is_start("v")) {
      in_v = true;
    } else if (x.is_end("v")) {
      in_v = false;
    } else if (x.is_start("f")) {
      in_f = true;
    } else if (x.is_end("f")) {
      in_f = false;
    } else if (x.is_start("is")) {
      in_is = true;
    } else if (x.is_end("is")) {
      in_is = false;
    } else if (x.is_start("t")) {
      in_t = true;
    } else if (x.is_end("t")) {
      in_t = false;
    } else if (x.is_text()) {
      if (in_v) value += x.text();
      if (in_f) formula += x.text();
      // Inline text also requires in_t, so white space between the elements of a formatted string
      // stays out.
      if (in_is && in_t) inline_text += x.text();
    } else if (x.is_start("mergeCell")) {
      out.merged.push_back(x.attr("ref"));
    }
  }
  out.table = text.table();
  return out;
}

}  // namespace

Reading xlsx_read(std::string_view bytes, const Options& options) {
  ZipPackage package(bytes, options.limits);
  Workbook book;
  // Fills date1904 too, which read_sheet needs to turn serials into dates.
  book.sheets = read_sheets(package, &book.date1904);
  if (book.sheets.empty()) throw DocumentError("a planilha não tem nenhuma aba legível");
  book.strings = read_shared_strings(package);
  book.styles = read_styles(package);

  std::size_t start = 0;
  if (!options.from.sheet.empty()) {
    // The size of the list stands for "not found", as no sheet has that index.
    start = book.sheets.size();
    for (std::size_t i = 0; i < book.sheets.size(); ++i) {
      if (book.sheets[i].name == options.from.sheet) start = i;
    }
    if (start == book.sheets.size()) {
      std::string names;
      for (const auto& s : book.sheets) names += (names.empty() ? "\"" : ", \"") + s.name + "\"";
      throw DocumentError("a planilha \"" + options.from.sheet + "\" não existe; as abas são " +
                          names);
    }
  }
  Reading reading;
  reading.kind = Kind::xlsx;
  reading.units = static_cast<int>(book.sheets.size());
  std::string names;
  for (const auto& s : book.sheets) names += (names.empty() ? "" : ", ") + s.name;
  // The list names the sheets of the whole workbook, even when the reading starts at a later one,
  // so the model can ask for another by name.
  reading.text = "[Pasta de trabalho com " + std::to_string(book.sheets.size()) +
                 " planilha(s): " + names + "]\n";
  long first_row = std::max(options.from.row, 1);
  for (std::size_t i = start; i < book.sheets.size(); ++i) {
    const std::size_t used = reading.text.size();
    // Keeps a later sheet from being started with fewer than 200 characters left: with a limit of
    // 1000 and 850 used, it is left for the next reading. The starting sheet is read in spite of
    // this.
    if (i > start && used + 200 > options.limits.max_chars) {
      reading.next = row_at(book.sheets[i].name, 0);
      break;
    }
    const auto& sheet = book.sheets[i];
    SheetPart part =
        read_sheet(package, book, sheet, first_row,
                   options.limits.max_chars > used ? options.limits.max_chars - used : 1);
    reading.text += "\n## Planilha \"" + sheet.name + "\"" +
                    (first_row > 1 ? " (da linha " + std::to_string(first_row) + ")" : "") +
                    "\n\n" + part.table;
    if (!part.merged.empty()) {
      std::string list;
      for (const auto& m : part.merged) list += (list.empty() ? "" : ", ") + m;
      reading.text += "\nCélulas mescladas: " + list + "\n";
    }
    if (part.stopped_at > 0) {
      reading.next = row_at(sheet.name, static_cast<int>(part.stopped_at));
      break;
    }
    // The requested row applies only to the sheet the reading starts at; the ones after it are
    // read from their top.
    first_row = 1;
  }
  if (reading.next) reading.next_hint = sheet_hint(*reading.next);
  return reading;
}

}  // namespace zavo::documents::detail
