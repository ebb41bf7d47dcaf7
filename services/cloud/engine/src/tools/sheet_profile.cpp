/*
 * Judges each column of a table by what its filled cells can be read as. Blank cells are left out
 * first; then the decimal mark is settled from the column as a whole, because a lone "1.234"
 * cannot tell it. Each cell is tried as a date and, failing that, as a number, and the two counts
 * choose the kind.
 */
#include "tools/sheet_profile.hpp"

#include <map>
#include <set>

namespace zavo::engine::detail {

namespace {

// Three of five passes (30 >= 30); one of one does not, so a column with a single filled cell is
// text.
bool most(std::size_t part, std::size_t whole) { return part >= 2 && part * 10 >= whole * 6; }

}  // namespace

ColumnProfile profile_column(const Table& table, std::size_t column) {
  ColumnProfile p;
  std::vector<std::string> cells;
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::string& cell = table.cell(r, column);
    if (trimmed(cell).empty()) continue;
    cells.push_back(cell);
  }
  p.filled = cells.size();
  p.mark = column_mark(cells);
  std::map<std::string, std::size_t> formats;
  for (const auto& cell : cells) {
    if (auto d = read_date(cell)) {
      ++p.dates;
      // An impossible date counts towards the kind but gives its format no vote.
      if (d->date) ++formats[d->format];
    } else if (parse_number(cell, p.mark)) {
      ++p.numbers;
    }
  }
  std::size_t best = 0;
  for (const auto& [format, count] : formats) {
    // The strict comparison leaves a tie to the format that sorts first: "aaaa-mm-dd" before
    // "dd/mm/aaaa".
    if (count > best) {
      best = count;
      p.date_format = format;
    }
  }
  if (p.filled == 0) {
    p.kind = ColumnKind::empty;
  } else if (most(p.dates, p.filled)) {
    p.kind = ColumnKind::date;
  } else if (most(p.numbers, p.filled)) {
    p.kind = ColumnKind::number;
  } else {
    p.kind = ColumnKind::text;
  }
  return p;
}

std::vector<ColumnProfile> profile_columns(const Table& table) {
  std::vector<ColumnProfile> out;
  for (std::size_t c = 0; c < table.columns.size(); ++c) out.push_back(profile_column(table, c));
  return out;
}

bool named_like_key(const std::string& header) {
  static const std::set<std::string> kNames = {
      "id",           "codigo", "cod", "cod.",     "matricula", "cpf",
      "cnpj",         "chave",  "n",   "no",       "n.",        "nº",
      "numero",       "pedido", "sku", "registro", "protocolo", "codigo do cliente",
      "id do cliente"};
  // The whole folded header must match: "Código" is a key, "Código postal" is not.
  return kNames.count(folded(header)) > 0;
}

std::string kind_name(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::number:
      return "número";
    case ColumnKind::date:
      return "data";
    case ColumnKind::text:
      return "texto";
    case ColumnKind::empty:
      break;
  }
  return "vazia";
}

}  // namespace zavo::engine::detail
