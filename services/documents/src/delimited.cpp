// CSV and TSV: the delimiter guessed from the first lines (";" is common in
// Brazilian exports, where "," is the decimal mark), quoted fields per RFC
// 4180, and the rows as a sheet from a row number on.

#include <array>
#include <vector>

#include "formats.hpp"
#include "sheet_text.hpp"

namespace zavo::documents::detail {

namespace {

// Counts of each candidate on up to 20 lines outside quotes; the delimiter
// is the one found on every line the same number of times, else the most
// frequent.
char guess_delimiter(std::string_view text) {
  constexpr std::array<char, 4> kCandidates{';', ',', '\t', '|'};
  std::vector<std::array<int, 4>> lines;
  std::array<int, 4> counts{};
  bool quoted = false;
  for (std::size_t i = 0; i < text.size() && lines.size() < 20; ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n') {
      lines.push_back(counts);
      counts = {};
      continue;
    }
    for (std::size_t k = 0; k < kCandidates.size(); ++k) counts[k] += c == kCandidates[k];
  }
  if (lines.size() < 20 && counts != std::array<int, 4>{}) lines.push_back(counts);
  char best = ';';
  long best_score = -1;
  for (std::size_t k = 0; k < kCandidates.size(); ++k) {
    long total = 0;
    bool steady = !lines.empty();
    for (const auto& l : lines) {
      total += l[k];
      steady = steady && l[k] == lines.front()[k] && l[k] > 0;
    }
    const long score = total + (steady ? 1000000 : 0);
    if (total > 0 && score > best_score) {
      best = kCandidates[k];
      best_score = score;
    }
  }
  return best;
}

const char* delimiter_name(char d) {
  switch (d) {
    case ',':
      return "vírgula";
    case '\t':
      return "tabulação";
    case '|':
      return "barra vertical";
    default:
      return "ponto e vírgula";
  }
}

}  // namespace

Reading delimited_read(std::string_view text, const Options& options) {
  const char delimiter = guess_delimiter(text);
  Reading reading;
  reading.kind = Kind::delimited;
  SheetText sheet(options.limits.max_chars);
  const long first_row = std::max(options.from.row, 1);
  std::vector<std::string> row;
  std::string field;
  long number = 1;
  bool quoted = false, was_quoted = false, stopped = false;
  auto end_row = [&] {
    row.push_back(std::move(field));
    field.clear();
    if (number >= first_row && !sheet.add(number, std::move(row))) {
      reading.next = row_at("", static_cast<int>(number));
      stopped = true;
    }
    row.clear();
    ++number;
  };
  for (std::size_t i = 0; i < text.size() && !stopped; ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"' && field.empty() && !was_quoted) {
      quoted = was_quoted = true;
    } else if (c == delimiter) {
      row.push_back(std::move(field));
      field.clear();
      was_quoted = false;
    } else if (c == '\n') {
      if (!field.empty() && field.back() == '\r' && !was_quoted) field.pop_back();
      end_row();
      was_quoted = false;
    } else if (c == '\r' && was_quoted) {
      // The CR of a CRLF after a closing quote.
    } else {
      field += c;
    }
  }
  if (!stopped && (!field.empty() || !row.empty())) end_row();
  reading.text = std::string("[Tabela de texto separada por ") + delimiter_name(delimiter) +
                 "]\n\n" + sheet.table();
  if (reading.next)
    reading.next_hint = "leia de novo com linha " + std::to_string(reading.next->row);
  return reading;
}

}  // namespace zavo::documents::detail
