/*
 * Turns dates, numbers and cell addresses written as text into values and back, and scans formulas
 * for the references they make. Columns and rows count from 0 in the values and from A and 1 in
 * the text. The parsers answer nullopt for text they don't accept instead of throwing. parse_cell
 * leaves the letters to parse_column, and the formula scan uses parse_cell to tell a cell from a
 * defined name. Nothing is kept between calls.
 */
#include "cells.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zavo::documents::detail {
namespace {

// Both limits count from 1, so they are compared before 1 is taken off for the 0-based result.
constexpr int max_columns = 16384;  // XFD
constexpr int max_rows = 1048576;

// The bounds test comes first, so a text that is too short gives false instead of a read past its
// end.
bool digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

// Checks nothing itself: callers must have made sure that the `n` characters exist and are digits.
// They ask for at most 7, which fits an int.
int number_at(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  std::from_chars(s.data() + at, s.data() + at + n, v);
  return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// `m` must be 1 to 12, as it indexes the table; parse_date tests the month before it calls this.
int days_in_month(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Days from 1970-01-01 (proleptic Gregorian calendar).
long days_from_civil(int y, int m, int d) {
  // January and February count as months of the year before, so the leap day falls at the end of a
  // year and needs no special case. For 2024-03-31: era 5, yoe 24, doy 30, doe 8796, which gives
  // day 19813.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Fills `out` before the final range check, so after false its time fields may hold rejected
// values; parse_date then drops the whole result. A trailing "Z" is cut off without any change of
// time zone.
bool parse_time(std::string_view s, DateTime& out) {
  // "HH:MM" or "HH:MM:SS" and an optional trailing "Z".
  if (!s.empty() && s.back() == 'Z') s.remove_suffix(1);
  // After this, positions 0 to 4 exist, and a longer text has exactly the three characters of
  // ":SS". Fractions of a second are refused by their length.
  if (s.size() != 5 && s.size() != 8) return false;
  if (!digits(s, 0, 2) || s[2] != ':' || !digits(s, 3, 2)) return false;
  out.hour = number_at(s, 0, 2);
  out.minute = number_at(s, 3, 2);
  if (s.size() == 8) {
    if (s[5] != ':' || !digits(s, 6, 2)) return false;
    out.second = number_at(s, 6, 2);
  }
  out.has_time = true;
  return out.hour < 24 && out.minute < 60 && out.second < 60;
}

bool is_cell_token(std::string_view token, CellRef* ref) {
  const auto r = parse_cell(token);
  if (r && ref) *ref = *r;
  return r.has_value();
}

// "$" keeps "$B$2" in one token and "." does the same for "1.5". Bytes with the high bit set
// belong to UTF-8 letters, so an unquoted sheet name with accents is not split.
bool ident_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '$' ||
         (static_cast<unsigned char>(c) & 0x80);
}

}  // namespace

std::optional<DateTime> parse_date(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  DateTime d;
  std::string_view rest;
  // The place of the separators picks the layout: year first with "-", day first with "/".
  // "03/04/2024" is therefore 3 April.
  if (digits(text, 0, 4) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2) &&
      text[7] == '-' && digits(text, 8, 2)) {
    d.year = number_at(text, 0, 4);
    d.month = number_at(text, 5, 2);
    d.day = number_at(text, 8, 2);
    rest = text.substr(10);
  } else if (digits(text, 0, 2) && text.size() >= 10 && text[2] == '/' && digits(text, 3, 2) &&
             text[5] == '/' && digits(text, 6, 4)) {
    d.day = number_at(text, 0, 2);
    d.month = number_at(text, 3, 2);
    d.year = number_at(text, 6, 4);
    rest = text.substr(10);
  } else {
    return std::nullopt;
  }
  // The order matters: days_in_month is reached only with a valid month. 2023-02-29 fails here,
  // 2024-02-29 passes.
  if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
      d.day > days_in_month(d.year, d.month))
    return std::nullopt;
  // A separator with nothing after it ("2024-03-31T") is refused, because parse_time gets an empty
  // text.
  if (!rest.empty()) {
    if (rest.front() != 'T' && rest.front() != ' ') return std::nullopt;
    if (!parse_time(rest.substr(1), d)) return std::nullopt;
  }
  return d;
}

double date_serial(const DateTime& d) {
  // The 1899-12-30 base makes up for the 29 February 1900 that spreadsheets count though it never
  // existed. 2024-03-31T18:00 gives 19813 + 25569 = 45382 days and 64800 / 86400 = 0.75, so
  // 45382.75.
  const long days = days_from_civil(d.year, d.month, d.day) - days_from_civil(1899, 12, 30);
  return static_cast<double>(days) + (d.hour * 3600 + d.minute * 60 + d.second) / 86400.0;
}

// Accepts "$" before the letters, the digits or both, and drops it: "$B$12" gives column 1, row
// 11.
std::optional<CellRef> parse_cell(std::string_view a1) {
  std::size_t i = 0;
  if (i < a1.size() && a1[i] == '$') ++i;
  const std::size_t letters_start = i;
  while (i < a1.size() && std::isalpha(static_cast<unsigned char>(a1[i]))) ++i;
  const std::size_t letters = i - letters_start;
  if (letters == 0 || letters > 3) return std::nullopt;
  const auto column = parse_column(a1.substr(letters_start, letters));
  if (!column) return std::nullopt;
  if (i < a1.size() && a1[i] == '$') ++i;
  const std::size_t digits_start = i;
  while (i < a1.size() && std::isdigit(static_cast<unsigned char>(a1[i]))) ++i;
  // The whole text must be used up. Seven digits at most keep number_at from overflowing, and a
  // leading zero rules out "B0" and "B01".
  if (i != a1.size() || i == digits_start || i - digits_start > 7 || a1[digits_start] == '0')
    return std::nullopt;
  const int row = number_at(a1, digits_start, i - digits_start);
  if (row > max_rows) return std::nullopt;
  return CellRef{*column, row - 1};
}

// Reads letters of either case as base 26 with digits 1 to 26 and no zero: "AB" is 1 * 26 + 2 =
// 28, returned as 27. The cap of three letters keeps the sum small.
std::optional<int> parse_column(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  int column = 0;
  for (char c : letters) {
    if (!std::isalpha(static_cast<unsigned char>(c))) return std::nullopt;
    column = column * 26 + (std::toupper(static_cast<unsigned char>(c)) - 'A' + 1);
  }
  if (column > max_columns) return std::nullopt;
  return column - 1;
}

std::string column_name(int column) {
  std::string name;
  // The inverse of parse_column. As there is no zero digit, 1 comes off before each remainder and
  // division: column 27 starts at c = 28, gives "B", then c = 1 gives "A", so "AB".
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    name.insert(name.begin(), char('A' + (c - 1) % 26));
  return name;
}

std::string cell_name(int column, int row) { return column_name(column) + std::to_string(row + 1); }

std::optional<double> parse_number(std::string_view text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  if (s.empty()) return std::nullopt;
  const auto comma = s.rfind(',');
  const auto dot = s.rfind('.');
  std::string normal;
  // The separator furthest right is the decimal one. "1.234,56" becomes "1234.56", and so does
  // "1,234.56"; a lone "." is a decimal point, so "1.234" stays below 2.
  if (comma != std::string::npos && (dot == std::string::npos || comma > dot)) {
    // Brazilian: "." groups thousands, "," is the decimal point.
    for (char c : s)
      if (c != '.') normal += c == ',' ? '.' : c;
  } else {
    for (char c : s)
      if (c != ',') normal += c;
  }
  char* end = nullptr;
  const double v = std::strtod(normal.c_str(), &end);
  // Text left over ("12kg", "1.2.3") or a value that is not finite means it was no number.
  if (end != normal.c_str() + normal.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Walks the formula once from left to right, with `i` shared by the loop and the read_ref lambda.
// Each branch must leave `i` further on, or the loop would not end.
std::vector<FormulaRef> formula_references(std::string_view f, bool* broken) {
  std::vector<FormulaRef> refs;
  if (broken) *broken = f.find("#REF!") != std::string_view::npos;
  std::size_t i = 0;
  auto read_token = [&](std::size_t from) {
    std::size_t j = from;
    while (j < f.size() && ident_char(f[j])) ++j;
    return j;
  };
  // The reference after a sheet name, or at `i` on the formula's own sheet.
  auto read_ref = [&](const std::string& sheet) {
    // Expects `i` on the first character of the reference and leaves it after what was consumed.
    const std::size_t end = read_token(i);
    const std::string_view first = f.substr(i, end - i);
    i = end;
    if (!is_cell_token(first, nullptr)) {
      // Whole columns or rows ("A:A", "3:3") count; names ("Total") do not.
      if (i < f.size() && f[i] == ':') {
        const std::size_t second_end = read_token(i + 1);
        refs.push_back(
            {sheet, std::string(first), std::string(f.substr(i + 1, second_end - i - 1))});
        i = second_end;
      }
      return;
    }
    FormulaRef ref{sheet, std::string(first), {}};
    if (i < f.size() && f[i] == ':') {
      const std::size_t second_end = read_token(i + 1);
      const std::string_view second = f.substr(i + 1, second_end - i - 1);
      // If what follows ":" is no cell, as in "A1:INDEX(B1:B9,2)", A1 is recorded alone and `i`
      // stays on the ":", so the main loop scans the rest.
      if (is_cell_token(second, nullptr)) {
        ref.last = std::string(second);
        i = second_end;
      }
    }
    refs.push_back(std::move(ref));
  };
  while (i < f.size()) {
    const char c = f[i];
    if (c == '"') {  // text literal, "" inside it
      // Skipped whole, so that "B2" inside a text is not taken for a reference. An unclosed
      // literal runs to the end of the formula.
      for (++i; i < f.size(); ++i)
        if (f[i] == '"') {
          if (i + 1 < f.size() && f[i + 1] == '"')
            ++i;
          else
            break;
        }
      ++i;
      continue;
    }
    if (c == '[') {  // structured references and external books
      const auto close = f.find(']', i);
      i = close == std::string_view::npos ? f.size() : close + 1;
      continue;
    }
    if (c == '\'') {  // quoted sheet name, '' inside it
      std::string sheet;
      for (++i; i < f.size(); ++i) {
        if (f[i] == '\'') {
          if (i + 1 < f.size() && f[i + 1] == '\'') {
            // The doubled quote becomes one: 'd''Oeste'!B2 gives sheet "d'Oeste".
            sheet += '\'';
            ++i;
          } else {
            break;
          }
        } else {
          sheet += f[i];
        }
      }
      ++i;
      if (i < f.size() && f[i] == '!') {
        ++i;
        read_ref(sheet);
      }
      continue;
    }
    if (ident_char(c)) {
      const std::size_t start = i;
      const std::size_t end = read_token(i);
      const std::string_view token = f.substr(start, end - start);
      // A token that starts with a digit can still be a sheet ("2024!A1") or a whole row ("3:3");
      // the character after it decides.
      if (std::isdigit(static_cast<unsigned char>(c)) &&
          !(end < f.size() && (f[end] == '!' || f[end] == ':'))) {
        i = end;  // a number
        continue;
      }
      if (end < f.size() && f[end] == '!') {
        i = end + 1;
        read_ref(std::string(token));
        continue;
      }
      // Must come before read_ref, since a function such as LOG10 also reads as a valid cell
      // address.
      if (end < f.size() && f[end] == '(') {  // a function
        i = end;
        continue;
      }
      // `i` is still at the start of the token, which read_ref reads again as a cell, a range or a
      // name.
      read_ref({});
      continue;
    }
    ++i;
  }
  return refs;
}

}  // namespace zavo::documents::detail
