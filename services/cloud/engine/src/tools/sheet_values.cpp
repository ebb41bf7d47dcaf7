/*
 * Reads cell texts as numbers and dates and writes them back the Brazilian way. Which mark is the
 * decimal one often shows only in the column, so column_mark looks over its cells and the answer
 * goes into parse_number for each. read_date tells three cases apart: not shaped like a date,
 * shaped like one but impossible, and valid. folded gives the form in which headers and names are
 * compared.
 */
#include "tools/sheet_values.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zavo::engine::detail {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The letter of an accented Latin-1 letter (the second byte after 0xC3),
// lower case; 0 for a byte that is no letter.
char base_letter(unsigned char second) {
  // À..ÿ from 0x80; "ß", "×", "÷", "Ð", "Þ" are kept apart (0).
  static const char* const kLetters =
      "aaaaaaaceeeeiiiidnooooo\0ouuuuy\0\0aaaaaaaceeeeiiiidnooooo\0ouuuuy\0y";
  // UTF-8 writes À to ÿ as 0xC3 and a second byte from 0x80 to 0xBF, so the table has 64 places:
  // "ç" is C3 A7, place 39, "c".
  if (second < 0x80 || second > 0xBF) return 0;
  return kLetters[second - 0x80];
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The caller must have checked that all n characters are digits and within s.
int number_at(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

}  // namespace

std::string trimmed(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// "  Código  do Cliente " becomes "codigo do cliente". A blank is only noted, and written when the
// next character comes, so runs shrink to one space and trailing ones vanish.
std::string folded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (blank(static_cast<char>(c))) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    if (c == 0xC3 && i + 1 < s.size()) {
      if (const char letter = base_letter(static_cast<unsigned char>(s[i + 1])); letter != 0) {
        out += letter;
        ++i;
        continue;
      }
    }
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

bool has_decimal_comma(std::string_view text) {
  const std::string t = trimmed(text);
  const auto comma = t.rfind(',');
  if (comma == std::string::npos) return false;
  const auto point = t.rfind('.');
  // With both marks the later one is the decimal: true for "1.234,5", false for "1,234.5".
  if (point != std::string::npos) return comma > point;
  // One comma with anything but three digits after it ("12,5", "1,25").
  const std::size_t after = t.size() - comma - 1;
  return t.find(',') == comma && after != 3 && after > 0;
}

std::optional<double> parse_number(std::string_view text, DecimalMark mark) {
  std::string t = trimmed(text);
  if (t.rfind("R$", 0) == 0) t = trimmed(t.substr(2));
  if (!t.empty() && t.back() == '%') t = trimmed(t.substr(0, t.size() - 1));
  if (t.empty()) return std::nullopt;
  std::string sign;
  if (t.front() == '-' || t.front() == '+') {
    if (t.front() == '-') sign = "-";
    t.erase(0, 1);
  }
  if (t.empty() || !digit(t.front())) return std::nullopt;
  const auto comma = t.rfind(',');
  const auto point = t.rfind('.');
  char decimal = 0;
  if (comma != std::string::npos && point != std::string::npos) {
    decimal = comma > point ? ',' : '.';
  } else if (comma != std::string::npos) {
    // "12,5" is a decimal under either mark; "1,234" follows the column's: 1.234 with comma, 1234
    // with point.
    decimal = has_decimal_comma(t) || mark == DecimalMark::comma ? ',' : 0;
    if (t.find(',') != comma) decimal = 0;  // 1,234,567
  } else if (point != std::string::npos) {
    const bool one = t.find('.') == point;
    // "1.234" (one to three digits, a point, three digits) groups thousands
    // in a sheet whose decimals take the comma.
    const bool thousands_shape = t.size() - point - 1 == 3 && point <= 3;
    decimal = one && !(mark == DecimalMark::comma && thousands_shape) ? '.' : 0;
  }
  // The mark that is not the decimal groups thousands; with no decimal, the one present does.
  const char grouping = decimal == ','   ? '.'
                        : decimal == '.' ? ','
                                         : (comma != std::string::npos ? ',' : '.');
  std::string plain = sign;
  bool seen_decimal = false;
  std::size_t group = 0;
  bool grouped = false;
  for (const char c : t) {
    if (digit(c)) {
      plain += c;
      ++group;
    } else if (c == decimal && !seen_decimal) {
      if (grouped && group != 3) return std::nullopt;
      plain += '.';
      seen_decimal = true;
      group = 0;
    } else if (c == grouping && !seen_decimal) {
      // The first group has one to three digits and the later ones exactly three, so "1234.567,8"
      // and "1.23.456" are refused.
      if (grouped ? group != 3 : (group == 0 || group > 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      return std::nullopt;
    }
  }
  // The last group has no mark after it to trigger the check above: "1.234.56" is caught here.
  if (grouped && !seen_decimal && group != 3) return std::nullopt;
  if (!plain.empty() && plain.back() == '.') return std::nullopt;
  try {
    std::size_t used = 0;
    const double v = std::stod(plain, &used);
    // stod may stop early or give a value that is not finite; both are refused, and its exception
    // for a number out of range ends as nullopt too.
    if (used != plain.size() || !std::isfinite(v)) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A decimal comma settles the column at once, even after cells with a point. "12.5" speaks for the
// point, but "1.234" could be thousands and counts for neither. Without evidence the comma stands.
DecimalMark column_mark(const std::vector<std::string>& cells) {
  bool point = false;
  for (const auto& c : cells) {
    if (has_decimal_comma(c)) return DecimalMark::comma;
    const std::string t = trimmed(c);
    const auto at = t.find('.');
    if (at != std::string::npos && t.find(',') == std::string::npos && t.rfind('.') == at &&
        (t.size() - at - 1 != 3 || at > 3) && parse_number(t, DecimalMark::point)) {
      point = true;
    }
  }
  return point ? DecimalMark::point : DecimalMark::comma;
}

bool valid_date(const Date& d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it serves as an index into kDays.
  if (d.year < 1000 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  // 2000 and 2024 are leap years, 1900 is not.
  const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return d.day <= kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
}

// nullopt means not shaped like a date. "31/02/2024" is shaped like one, so it returns its format
// with no date, which lets callers tell a wrong date from plain text.
std::optional<DateReading> read_date(std::string_view text) {
  std::string t = trimmed(text);
  // A time after the date ("05/03/2024 14:30", "2024-03-05T14:30:00").
  std::string time;
  // Eight characters is the length of "5/3/2024" or "05/03/24". An earlier blank is left in and
  // makes the loop below refuse the text.
  if (const auto cut = t.find_first_of(" T"); cut != std::string::npos && cut >= 8) {
    const std::string rest = t.substr(cut + 1);
    if (rest.size() < 4 || !digit(rest[0]) || rest.find(':') == std::string::npos) {
      return std::nullopt;
    }
    // Kept only when it is a time of day: HH:MM or HH:MM:SS.
    const bool shaped = (rest.size() == 5 || rest.size() == 8) && digit(rest[0]) &&
                        digit(rest[1]) && rest[2] == ':' && digit(rest[3]) && digit(rest[4]) &&
                        (rest.size() == 5 || (rest[5] == ':' && digit(rest[6]) && digit(rest[7])));
    // An hour such as 25:00 is dropped, but the date before it still counts.
    if (shaped && number_at(rest, 0, 2) < 24 && number_at(rest, 3, 2) < 60 &&
        (rest.size() == 5 || number_at(rest, 6, 2) < 60)) {
      time = rest;
    }
    t.erase(cut);
  }
  std::vector<std::string> parts;
  char separator = 0;
  std::string part;
  for (const char c : t) {
    if (digit(c)) {
      // Digits gather until a separator, and the first separator fixes the one allowed afterwards:
      // "05/03-2024" is refused.
      part += c;
    } else if ((c == '/' || c == '-' || c == '.') && (separator == 0 || separator == c)) {
      separator = c;
      parts.push_back(part);
      part.clear();
    } else {
      return std::nullopt;
    }
  }
  parts.push_back(part);
  if (parts.size() != 3) return std::nullopt;
  for (const auto& p : parts) {
    // One to four digits in each part also keeps stoi within range.
    if (p.empty() || p.size() > 4) return std::nullopt;
  }
  DateReading r;
  Date d;
  const std::string sep(1, separator);
  if (parts[0].size() == 4 && parts[1].size() <= 2 && parts[2].size() <= 2) {
    d = {number_at(parts[0], 0, 4), std::stoi(parts[1]), std::stoi(parts[2])};
    r.format = "aaaa" + sep + "mm" + sep + "dd";
  } else if (parts[0].size() <= 2 && parts[1].size() <= 2 &&
             (parts[2].size() == 4 || parts[2].size() == 2)) {
    int year = std::stoi(parts[2]);
    // Two-digit years turn at 70: 69 is 2069 and 70 is 1970.
    if (parts[2].size() == 2) year += year < 70 ? 2000 : 1900;
    d = {year, std::stoi(parts[1]), std::stoi(parts[0])};
    r.format = std::string("dd") + sep + "mm" + sep + (parts[2].size() == 4 ? "aaaa" : "aa");
  } else {
    return std::nullopt;
  }
  // "3.5.10" is more likely a version or a number than a date.
  if (separator == '.' && parts[2].size() != 4 && parts[0].size() != 4) return std::nullopt;
  if (valid_date(d)) {
    r.date = d;
    r.time = time;
  }
  return r;
}

// Zero-padded with the year first, so these texts sort in date order for four-digit years.
std::string iso(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string brazilian(const Date& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
  return buf;
}

// 1234.5 with two decimals goes from "1234.50" to "1234.5" to "1.234,5". Zeros are cut only after
// a point, so "100" stays whole.
std::string number_text(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // Trailing zeros of the decimals say nothing.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  std::string sign;
  if (!s.empty() && s.front() == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const auto point = s.find('.');
  std::string whole = s.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : s.substr(point + 1);
  std::string grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A point goes in where a multiple of three digits remains: "1234567" gets one at i = 1 and i
    // = 4, giving "1.234.567".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  // -0.001 with two decimals is rounded to "-0.00"; it is shown as "0", not "-0".
  if (sign == "-" && grouped == "0" && fraction.empty()) sign.clear();
  return sign + grouped + (fraction.empty() ? "" : "," + fraction);
}

}  // namespace zavo::engine::detail
