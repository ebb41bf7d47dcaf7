/*
 * Collects the rows of a sheet up to a character budget and writes them as a Markdown table with
 * row numbers and column letters. add() is called in row order until it returns false; table()
 * comes last, because the header width is known only after the widest row.
 */
#include "sheet_text.hpp"

#include "markdown_table.hpp"

namespace zavo::documents::detail {

std::string column_letters(std::size_t column) {
  std::string out;
  // Letters have no zero, so the count runs from 1 and one is taken off before each division.
  // Column 26 gives n = 27: remainder 0 writes 'A', n becomes 1, another 'A' goes in front, "AA".
  // Column 25 stops after "Z".
  std::size_t n = column + 1;
  while (n > 0) {
    const std::size_t rem = (n - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rem));
    n = (n - 1) / 26;
  }
  return out;
}

std::string sheet_hint(const Selection& next) {
  // Row 0 and row 1 both mean the top of the sheet, so neither is mentioned.
  return "leia de novo com planilha \"" + next.sheet + "\"" +
         (next.row > 1 ? " e linha " + std::to_string(next.row) : "");
}

bool SheetText::add(long row_number, std::vector<std::string> cells) {
  while (!cells.empty() && cells.back().empty()) cells.pop_back();
  // A blank row is accepted but not stored. The numbers in the table may therefore jump, which is
  // why each row keeps its own.
  if (cells.empty()) return true;
  // An estimate of the written row: 8 for its number and borders, and 3 per cell for the
  // separator. Cells "abc" and "de" count 8 + 6 + 5 = 19. The header is not counted.
  std::size_t chars = 8;
  for (const auto& c : cells) chars += c.size() + 3;
  if (!rows_.empty() && chars_ + chars > max_chars_) return false;
  chars_ += chars;
  columns_ = std::max(columns_, cells.size());
  rows_.emplace_back(row_number, std::move(cells));
  return true;
}

std::string SheetText::table() const {
  if (rows_.empty()) return "(planilha vazia)\n";
  // The empty first cell heads the column of row numbers, which is also why widths are columns_ +
  // 1.
  Row header{""};
  for (std::size_t c = 0; c < columns_; ++c) header.push_back(column_letters(c));
  std::string out = markdown_row(header, columns_ + 1) + markdown_rule(columns_ + 1);
  for (const auto& [number, cells] : rows_) {
    Row row{std::to_string(number)};
    row.insert(row.end(), cells.begin(), cells.end());
    out += markdown_row(row, columns_ + 1);
  }
  return out;
}

}  // namespace zavo::documents::detail
