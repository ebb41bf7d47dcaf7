// What each column of a table holds, by the kind most of its filled cells
// have: the ground for telling which cells break their column.
#pragma once

#include <string>
#include <vector>

#include "tools/sheet_table.hpp"
#include "tools/sheet_values.hpp"

namespace zavo::engine::detail {

enum class ColumnKind { empty, number, date, text };

struct ColumnProfile {
  ColumnKind kind = ColumnKind::empty;
  std::size_t filled = 0;   // cells that are not blank
  std::size_t numbers = 0;  // cells read as numbers
  std::size_t dates = 0;    // cells shaped like dates (valid or not)
  DecimalMark mark = DecimalMark::comma;
  std::string date_format;  // the most frequent format of the valid dates
};

// A column is of numbers or dates when at least 60 % of its filled cells
// (and at least two) are; otherwise text.
ColumnProfile profile_column(const Table& table, std::size_t column);
std::vector<ColumnProfile> profile_columns(const Table& table);

std::string kind_name(ColumnKind kind);

// A header that names an identifier: código, id, CPF, matrícula…
bool named_like_key(const std::string& header);  // "número", "data", "texto", "vazia"

}  // namespace zavo::engine::detail
