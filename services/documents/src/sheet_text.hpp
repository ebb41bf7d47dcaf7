// A sheet (of a workbook, or a CSV file) as a Markdown table whose first
// column is the row number and whose header names the columns by letter,
// so the model can name a cell ("C12") and ask for rows from a number on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zavo/documents/reader.hpp"

namespace zavo::documents::detail {

// "A", "B", … "Z", "AA", … for a column counted from 0.
std::string column_letters(std::size_t column);

// How the model asks for a sheet's next part: "leia de novo com planilha
// \"Dados\" e linha 667".
std::string sheet_hint(const Selection& next);

class SheetText {
 public:
  explicit SheetText(std::size_t max_chars) : max_chars_(max_chars) {}
  // Adds a row (cells by column from 0; trailing empty cells dropped).
  // False when the text would pass the limit: the row was not added and the
  // reading should stop there (the first row always goes in).
  bool add(long row_number, std::vector<std::string> cells);
  [[nodiscard]] bool empty() const { return rows_.empty(); }
  [[nodiscard]] std::size_t size() const { return chars_; }
  // The table, or "(planilha vazia)".
  [[nodiscard]] std::string table() const;

 private:
  std::size_t max_chars_;
  std::size_t chars_ = 0;
  std::size_t columns_ = 0;
  std::vector<std::pair<long, std::vector<std::string>>> rows_;
};

}  // namespace zavo::documents::detail
