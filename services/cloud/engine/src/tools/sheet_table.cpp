/*
 * Turns the Markdown text of a document reading back into sheets, and one sheet into a table with
 * a header. sheets_from_reading goes line by line: a heading chooses the sheet that the following
 * rows join, and the first cell of a row is its spreadsheet number, not data. table_of then takes
 * the first filled row as the header and pads the rows under it to one width, which Table::cell
 * relies on to index without checks.
 */
#include "tools/sheet_table.hpp"

#include <algorithm>

#include "tools/sheet_values.hpp"

namespace zavo::engine::detail {

namespace {

// The cells of one Markdown table line: "|" splits, "\|" is a bar of the
// cell, "<br>" a line break inside it.
std::vector<std::string> split_row(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool open = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '|') {
      // A cell counts only once a bar closes it, so text before the first bar or after the last is
      // dropped: "| 3 | a |" gives "3" and "a".
      if (open) cells.push_back(trimmed(cell));
      cell.clear();
      open = true;
    } else if (line.compare(i, 4, "<br>") == 0) {
      cell += '\n';
      i += 3;
    } else {
      cell += c;
    }
  }
  return cells;
}

// The line under a Markdown header, such as "| --- | :---: |". Every cell must match, so a data
// row, which starts with its number, is not taken for one.
bool is_rule(const std::vector<std::string>& cells) {
  return !cells.empty() && std::all_of(cells.begin(), cells.end(), [](const std::string& c) {
    return c.size() >= 3 && c.find_first_not_of("-:") == std::string::npos;
  });
}

// The reader's header of letters: "", "A", "B", …
bool is_letter_header(const std::vector<std::string>& cells) {
  if (cells.size() < 2 || !cells[0].empty()) return false;
  for (std::size_t i = 1; i < cells.size(); ++i) {
    if (cells[i] != column_letter(i - 1)) return false;
  }
  return true;
}

// A computed cell reads "value [=FORMULA]"; the value is what compares.
std::string without_formula(std::string cell) {
  const auto at = cell.rfind(" [=");
  if (at != std::string::npos && !cell.empty() && cell.back() == ']') cell.erase(at);
  return cell;
}

std::string sheet_heading(const std::string& line) {
  static const std::string kMark = "## Planilha \"";
  if (line.rfind(kMark, 0) != 0) return {};
  // The last quote closes the name, so a name may hold quotes itself and whatever follows it is
  // ignored. With the opening quote alone, end falls inside the mark and no name comes back.
  const auto end = line.rfind('"');
  if (end == std::string::npos || end < kMark.size()) return {};
  return line.substr(kMark.size(), end - kMark.size());
}

}  // namespace

std::string column_letter(std::size_t column) {
  std::string out;
  // These letters have no zero digit, hence the shift by one: 25 gives Z and 26 gives AA. Column
  // 27 starts as n = 28, writes B, leaves n = 1 and puts A before it: AB.
  std::size_t n = column + 1;
  while (n > 0) {
    out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return out;
}

std::vector<Sheet> sheets_from_reading(const std::string& text, const std::string& fallback_name) {
  std::vector<Sheet> sheets;
  Sheet* current = nullptr;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (const std::string name = sheet_heading(line); !name.empty()) {
      auto it = std::find_if(sheets.begin(), sheets.end(),
                             [&](const Sheet& s) { return s.name == name; });
      if (it == sheets.end()) {
        sheets.push_back({name, {}});
        // Growing the vector may move its sheets, so current is taken anew after each push_back.
        current = &sheets.back();
      } else {
        current = &*it;
      }
      continue;
    }
    if (line.empty() || line.front() != '|') continue;
    std::vector<std::string> cells = split_row(line);
    if (cells.empty() || is_rule(cells) || is_letter_header(cells)) continue;
    if (current == nullptr) {
      sheets.push_back({fallback_name, {}});
      current = &sheets.back();
    }
    SheetRow row;
    try {
      row.number = std::stol(cells[0]);
    } catch (const std::exception&) {
      continue;  // not a row of a sheet
    }
    for (std::size_t i = 1; i < cells.size(); ++i) row.cells.push_back(without_formula(cells[i]));
    current->rows.push_back(std::move(row));
  }
  return sheets;
}

std::optional<Table> table_of(const std::vector<Sheet>& sheets, const std::string& name) {
  const Sheet* sheet = nullptr;
  for (const auto& s : sheets) {
    if (name.empty() || s.name == name) {
      sheet = &s;
      break;
    }
  }
  if (sheet == nullptr) return std::nullopt;
  Table t;
  t.sheet = sheet->name;
  std::size_t first = 0;
  while (first < sheet->rows.size() &&
         std::all_of(sheet->rows[first].cells.begin(), sheet->rows[first].cells.end(),
                     [](const std::string& c) { return c.empty(); })) {
    ++first;
  }
  if (first == sheet->rows.size()) return std::nullopt;
  // The widest row sets the width, so a column with data but no header still gets its place, under
  // an empty name.
  std::size_t width = 0;
  for (std::size_t r = first; r < sheet->rows.size(); ++r)
    width = std::max(width, sheet->rows[r].cells.size());
  t.columns = sheet->rows[first].cells;
  t.columns.resize(width);
  for (std::size_t r = first + 1; r < sheet->rows.size(); ++r) {
    SheetRow row = sheet->rows[r];
    row.cells.resize(width);
    t.rows.push_back(std::move(row));
  }
  return t;
}

// row counts the data rows from 0, not the spreadsheet's own numbers; both indexes must be in
// range.
const std::string& Table::cell(std::size_t row, std::size_t column) const {
  return rows[row].cells[column];
}

std::optional<std::size_t> Table::column_named(const std::string& name) const {
  const std::string wanted = folded(name);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (folded(columns[c]) == wanted) return c;
  }
  // Headers were tried first, so a column headed "B" wins over the second column. The letter
  // itself must be a capital.
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (column_letter(c) == trimmed(name)) return c;
  }
  return std::nullopt;
}

std::string Table::column_label(std::size_t column) const {
  const std::string& header = columns[column];
  return column_letter(column) + (header.empty() ? "" : " (" + header + ")");
}

}  // namespace zavo::engine::detail
