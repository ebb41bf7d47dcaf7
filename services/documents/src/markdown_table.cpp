/*
 * Renders rows of cell texts as a Markdown table and tidies the blank lines of running text.
 * markdown_table takes the longest row as the width and builds on markdown_row and markdown_rule;
 * a caller that writes row by row must pass the same column count to both.
 */
#include "markdown_table.hpp"

#include <algorithm>

namespace zavo::documents::detail {

namespace {

std::string cell_text(const std::string& cell) {
  std::string out;
  out.reserve(cell.size());
  for (std::size_t i = 0; i < cell.size(); ++i) {
    const char c = cell[i];
    if (c == '|') {
      out += "\\|";
    } else if (c == '\n') {
      out += "<br>";
    } else if (c == '\r' || c == '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  // Leading and trailing blanks would only widen the column.
  const auto first = out.find_first_not_of(' ');
  // Without this, a cell of blanks would reach substr with npos and throw.
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string markdown_row(const Row& row, std::size_t columns) {
  std::string out = "|";
  for (std::size_t c = 0; c < columns; ++c) {
    out += ' ';
    if (c < row.size()) out += cell_text(row[c]);
    out += " |";
  }
  out += '\n';
  return out;
}

std::string markdown_rule(std::size_t columns) {
  std::string out = "|";
  for (std::size_t c = 0; c < columns; ++c) out += " --- |";
  out += '\n';
  return out;
}

std::string markdown_table(const std::vector<Row>& rows) {
  if (rows.empty()) return {};
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (columns == 0) return {};
  std::string out = markdown_row(rows.front(), columns) + markdown_rule(columns);
  for (std::size_t r = 1; r < rows.size(); ++r) out += markdown_row(rows[r], columns);
  return out;
}

std::string tidy_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  int newlines = 0;
  for (const char c : text) {
    if (c == '\n') {
      // Two line breaks make one blank line; further ones are dropped, so "a\n\n\n\nb" becomes
      // "a\n\nb".
      if (++newlines > 2) continue;
    } else {
      newlines = 0;
    }
    out += c;
  }
  const auto first = out.find_first_not_of("\n ");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of("\n ");
  // Text with any content ends in exactly one line break, while blank text gives an empty string,
  // which callers test for.
  return out.substr(first, last - first + 1) + "\n";
}

}  // namespace zavo::documents::detail
