// The inconsistencies of a table, each with the row number and the column
// letter the user finds it by: cells that break their column's kind, dates
// that do not exist or come in another format, blanks in a column almost
// all filled, repeated keys, numbers far from the rest, and spellings of the
// same category that differ.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/sheet_profile.hpp"

namespace zavo::engine::detail {

enum class Issue {
  text_in_numbers,  // "texto em coluna numérica"
  invalid_date,     // "data inválida"
  date_format,      // "formato de data diferente"
  blank,            // "célula vazia"
  duplicate_key,    // "chave repetida"
  outlier,          // "valor atípico"
  spelling,         // "grafia diferente"
};

std::string issue_name(Issue issue);

struct Finding {
  Issue issue;
  long row = 0;  // the spreadsheet's row number
  std::size_t column = 0;
  std::string value;
  std::string detail;
};

struct CheckReport {
  std::vector<ColumnProfile> columns;
  std::optional<std::size_t> key;
  std::vector<Finding> findings;  // by row, then column
};

// `key`: the column whose values must not repeat; when not given, a column
// named like a code (código, id, CPF…) or else the first column whose values
// are nine in ten distinct.
CheckReport check_table(const Table& table, std::optional<std::size_t> key);

// The report for the model: the columns and their kinds, counts by issue, and
// a table of at most `max_findings` findings.
std::string check_text(const Table& table, const CheckReport& report, std::size_t max_findings);

// The same findings as rows for a report file (header first).
std::vector<std::vector<std::string>> check_rows(const Table& table, const CheckReport& report);

}  // namespace zavo::engine::detail
