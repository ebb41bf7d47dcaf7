// Cell values of workbooks: dates as the serial numbers spreadsheets keep,
// A1 references, and the references a formula makes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::documents::detail {

struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double second = 0;
  bool has_time = false;
};

// "2024-03-31", "2024-03-31T14:30[:05]", "2024-03-31 14:30", "31/03/2024",
// "31/03/2024 14:30". nullopt for anything else or an impossible date.
std::optional<DateTime> parse_date(std::string_view text);
// Days since 1899-12-30, the fraction of the day after the point.
double date_serial(const DateTime& date);

// "B12" → column 1, row 11 (both from 0); nullopt for anything else.
struct CellRef {
  int column = 0;
  int row = 0;
};
std::optional<CellRef> parse_cell(std::string_view a1);
std::string column_name(int column);
std::optional<int> parse_column(std::string_view letters);
std::string cell_name(int column, int row);

// A number as people type it: "1234.5", "1.234,56", "1234,5", "-3".
std::optional<double> parse_number(std::string_view text);

// A reference made by a formula: "Dados!A1:B3" → sheet "Dados", "A1", "B3".
struct FormulaRef {
  std::string sheet;  // empty: the formula's own sheet
  std::string first;  // a cell ("B2"), or a column or row of a whole range ("A", "3")
  std::string last;   // empty for one cell
};
// The cell and range references of a formula (strings, function names and
// defined names left out). `broken` is set when the formula holds #REF!.
std::vector<FormulaRef> formula_references(std::string_view formula, bool* broken = nullptr);

}  // namespace zavo::documents::detail
