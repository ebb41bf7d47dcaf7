// A table made uniform: column names trimmed and in one case, dates as real
// dates shown dd/mm/aaaa (how Brazilian users read them, and sortable as
// dates), numbers read with their decimal comma and stored as numbers, text
// trimmed. What could not be converted stays as it was and is told.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/sheet_table.hpp"

namespace zavo::engine::detail {

struct NormalizedSheet {
  nlohmann::json sheet;              // {name, columns:[{header, type}], rows} for the writer
  std::vector<std::string> summary;  // what changed, one line each
  std::size_t rows = 0;
};

// "  VALOR_TOTAL " → "Valor total"; short all-capital words stay (CPF, UF).
std::string normal_header(const std::string& header, std::size_t column);

NormalizedSheet normalize_table(const Table& table);

}  // namespace zavo::engine::detail
