// A sheet as rows of cell texts, taken from the document reading (the
// Markdown tables the reader makes of a workbook or a CSV file), so that the
// sheet tools see exactly what the user's machine read, masked where the
// folder is under data protection.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zavo::engine::detail {

struct SheetRow {
  long number = 0;  // the row's number in the spreadsheet, from 1
  std::vector<std::string> cells;
};

struct Sheet {
  std::string name;
  std::vector<SheetRow> rows;
};

// A table: its first filled row is the header, the rows under it the data.
struct Table {
  std::string sheet;
  std::vector<std::string> columns;
  std::vector<SheetRow> rows;  // cells padded to the number of columns

  [[nodiscard]] const std::string& cell(std::size_t row, std::size_t column) const;
  // The column named `name` (regardless of case, accents and blanks) or by
  // its letter ("C").
  [[nodiscard]] std::optional<std::size_t> column_named(const std::string& name) const;
  // "C (Data)": the letter the user sees and the header.
  [[nodiscard]] std::string column_label(std::size_t column) const;
};

// The sheets of a reading's text, in order; a sheet read in several parts
// comes back whole. `fallback_name` names a table without a sheet heading
// (a CSV file).
std::vector<Sheet> sheets_from_reading(const std::string& text, const std::string& fallback_name);

// The sheet named `name` (the first when empty) as a table; nullopt when the
// sheet does not exist or holds nothing.
std::optional<Table> table_of(const std::vector<Sheet>& sheets, const std::string& name);

std::string column_letter(std::size_t column);

}  // namespace zavo::engine::detail
