// Two versions of a table side by side: rows matched by a key column (or by
// position when no column identifies them), the rows only in one of them,
// and each changed cell with its old and new value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/sheet_table.hpp"

namespace zavo::engine::detail {

struct CellChange {
  std::string column;  // the header (or the letter of a nameless column)
  std::string before;
  std::string after;
};

struct RowDiff {
  enum class Kind { changed, added, removed } kind = Kind::changed;
  std::string key;  // the key's value, or "linha N" when matched by position
  long row_a = 0;   // row numbers in each sheet; 0 when absent there
  long row_b = 0;
  std::vector<CellChange> cells;  // changed rows
  std::string summary;            // added and removed rows: their cells in one line
};

struct Comparison {
  std::optional<std::string> key;            // the key column's label, nullopt: by position
  std::vector<std::string> columns_added;    // only in b
  std::vector<std::string> columns_removed;  // only in a
  std::vector<RowDiff> rows;                 // in the order of b, removed rows after
  std::size_t unchanged = 0;
  std::vector<std::string> notes;  // repeated keys and the like
};

// `key`: a column name or letter; when empty, the first column (or one named
// like a code) whose values are filled and distinct in both tables, else the
// rows' positions. Throws
// std::invalid_argument when the given key is no column of both.
Comparison compare_tables(const Table& a, const Table& b, const std::string& key);

// For the model: counts, column differences and one line per changed cell,
// at most `max_lines` of them.
std::string comparison_text(const Comparison& c, const std::string& name_a,
                            const std::string& name_b, std::size_t max_lines);
// Every difference as rows for a report file (header first).
std::vector<std::vector<std::string>> comparison_rows(const Comparison& c);

}  // namespace zavo::engine::detail
