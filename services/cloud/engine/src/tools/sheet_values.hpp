// What a cell's text means: a number (with the decimal comma Brazilian
// sheets use, or the point), a date (in the formats people type), or text
// compared regardless of case, accents and blanks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::engine::detail {

std::string trimmed(std::string_view s);
// Lower case, accents dropped, blanks collapsed and trimmed: "  São  Paulo"
// and "sao paulo" fold alike.
std::string folded(std::string_view s);

// Which mark separates the decimals when a text alone cannot tell
// ("1.234" is a thousand and thirty-four with the comma, 1.234 with the point).
enum class DecimalMark { comma, point };

// "1.234,56", "1234,5", "-3", "R$ 1.234,00", "1,234.56" (both marks: the last
// one is the decimal), "12%" (as 12). Nullopt for anything else.
std::optional<double> parse_number(std::string_view text, DecimalMark mark = DecimalMark::comma);
// Whether the text uses a comma as its decimal mark ("12,5"; not "1,234,567").
bool has_decimal_comma(std::string_view text);
// The decimal mark of a column: the comma as soon as one cell shows it, the
// point when cells show only the point ("1234.5", as workbooks store
// numbers), the comma when nothing tells.
DecimalMark column_mark(const std::vector<std::string>& cells);

struct Date {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const Date&) const = default;
  bool operator<(const Date& o) const {
    return year != o.year ? year < o.year : month != o.month ? month < o.month : day < o.day;
  }
};

struct DateReading {
  std::string format;        // "dd/mm/aaaa", "aaaa-mm-dd", "dd-mm-aaaa", "dd.mm.aaaa", "dd/mm/aa"
  std::optional<Date> date;  // nullopt: shaped like a date but no such day (31/02/2024)
  std::string time;          // "14:30" or "14:30:05" when a time of day follows; else empty
};

// A text shaped like a date (a time after it is allowed); nullopt when it
// is not shaped like one at all.
std::optional<DateReading> read_date(std::string_view text);

bool valid_date(const Date& d);
std::string iso(const Date& d);        // 2024-03-05
std::string brazilian(const Date& d);  // 05/03/2024

// A number as a Brazilian reads it: "1.234,5" (at most `decimals` places).
std::string number_text(double value, int decimals = 2);

}  // namespace zavo::engine::detail
