/*
 * Rewrites a table as a JSON sheet with tidy headers and typed cells, and tells in sentences what
 * was changed. normalize_table profiles the columns once and that kind decides how each cell is
 * read: dates and numbers are converted, and what cannot be read stays as text with its row number
 * noted. normal_header builds the column names from the small word helpers. Per-column tallies
 * gathered during the cell pass feed the summary, which is written before the JSON pieces are
 * moved into the result.
 */
#include "tools/sheet_normalize.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "tools/sheet_profile.hpp"
#include "tools/sheet_values.hpp"

namespace zavo::engine::detail {

namespace {

using nlohmann::json;

// True for ASCII words with at least one letter and no lower-case one. Digits are allowed, so “A1”
// passes, while “12” fails for want of a letter.
bool ascii_upper_word(const std::string& w) {
  bool letter = false;
  for (const char c : w) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;  // accented words are not acronyms here
    if (std::islower(u)) return false;
    letter = letter || std::isalpha(u);
  }
  return letter;
}

// Lower case of a UTF-8 word: ASCII and the accented capitals of Latin-1.
std::string lower_word(const std::string& w) {
  std::string out = w;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c == 0xC3 && i + 1 < out.size()) {
      const auto next = static_cast<unsigned char>(out[i + 1]);
      // In UTF-8 the capitals À to Þ are 0xC3 followed by 0x80 to 0x9E, and their lower case lies
      // 0x20 higher: É is C3 89 and é is C3 A9. 0x97 is the multiplication sign, which has no
      // case.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      // Skips the second byte, which must not go through tolower as if it were a character of its
      // own.
      ++i;
    } else {
      out[i] = static_cast<char>(std::tolower(c));
    }
  }
  return out;
}

// The reverse of lower_word for the first character only. 0xB7 is the division sign, and ÿ is
// outside the range because its capital is not in Latin-1.
std::string capitalised(std::string s) {
  if (s.empty()) return s;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == 0xC3 && s.size() > 1) {
    const auto next = static_cast<unsigned char>(s[1]);
    if (next >= 0xA0 && next <= 0xBE && next != 0xB7) s[1] = static_cast<char>(next - 0x20);
  } else {
    s[0] = static_cast<char>(std::toupper(c));
  }
  return s;
}

// Trims the text and turns each inner run of spaces, tabs and line breaks into one space. The
// space is held back until another character follows.
std::string collapsed(const std::string& s) {
  std::string out;
  bool space = false;
  for (const char c : trimmed(s)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

std::string normal_header(const std::string& header, std::size_t column) {
  std::string spaced = header;
  for (char& c : spaced) {
    if (c == '_') c = ' ';
  }
  const std::string words_text = collapsed(spaced);
  // A header that is blank or only underscores still needs a name, so it takes its column letter,
  // as in “Coluna C”.
  if (words_text.empty()) return "Coluna " + column_letter(column);
  // A header written all in capitals is shouted, not an acronym; the usual
  // acronyms of Brazilian sheets stay whatever the header.
  static const std::set<std::string> kAcronyms = {"CPF", "CNPJ", "UF",   "ID",  "CEP", "RG",
                                                  "SKU", "NF",   "ICMS", "IPI", "ISS", "PIS",
                                                  "PIX", "URL",  "PDF",  "CNH", "IBGE"};
  // Shouting is judged only on headers of two or more words. “VALOR” alone is not shouted but is
  // too long for an acronym, so it becomes “Valor”; “ABC” alone stays. In “TOTAL ABC” the header
  // is shouted and ABC is not on the list, which gives “Total abc”; “DATA NF” gives “Data NF”.
  const bool shouted = words_text.find(' ') != std::string::npos &&
                       std::none_of(words_text.begin(), words_text.end(), [](char c) {
                         return std::islower(static_cast<unsigned char>(c));
                       });
  std::string out;
  std::size_t start = 0;
  while (start <= words_text.size()) {
    auto end = words_text.find(' ', start);
    if (end == std::string::npos) end = words_text.size();
    const std::string word = words_text.substr(start, end - start);
    const bool acronym =
        kAcronyms.count(word) > 0 || (!shouted && ascii_upper_word(word) && word.size() <= 3);
    out += (out.empty() ? "" : " ") + (acronym ? word : lower_word(word));
    // After the last word, end is the text's size, so start passes it and the loop ends.
    start = end + 1;
  }
  return capitalised(out);
}

NormalizedSheet normalize_table(const Table& table) {
  NormalizedSheet out;
  const auto profiles = profile_columns(table);
  json columns = json::array();
  std::set<std::string> used;
  std::vector<std::string> renamed;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    std::string name = normal_header(table.columns[c], c);
    // Two columns of the same name would be one for whoever reads the sheet.
    const std::string base = name;
    // The test itself reserves the name once it is free. Three columns “Valor” become “Valor”,
    // “Valor 2” and “Valor 3”; the number is always added to base, so suffixes do not pile up.
    // Names are compared folded.
    for (int n = 2; !used.insert(folded(name)).second && n < 1000; ++n) {
      name = base + " " + std::to_string(n);
    }
    if (name != table.columns[c]) {
      renamed.push_back("“" + table.columns[c] + "” → “" + name + "”");
    }
    const ColumnKind kind = profiles[c].kind;
    // Text columns, and those with no values, are declared as text; date and number columns stay
    // “auto” because their cells may mix converted values with text left as it was.
    columns.push_back(
        {{"header", name},
         {"type", kind == ColumnKind::text || kind == ColumnKind::empty ? "text" : "auto"}});
  }
  if (!renamed.empty()) {
    std::string line = "Colunas renomeadas:";
    for (const auto& r : renamed) line += " " + r + ";";
    // Replaces the semicolon after the last renaming with a full stop.
    line.back() = '.';
    out.summary.push_back(line);
  }

  // For each date and number column: how many converted, from which forms,
  // and the rows left as they were.
  struct Tally {
    std::size_t converted = 0;
    std::map<std::string, std::size_t> forms;
    std::vector<long> kept;
  };
  std::vector<Tally> tallies(table.columns.size());
  std::size_t trimmed_cells = 0;
  json rows = json::array();
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    json row = json::array();
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      const std::string& raw = table.cell(r, c);
      const std::string text = collapsed(raw);
      // Counts cells of any kind of column whose spacing changed, including those that held only
      // blanks.
      if (text != raw) ++trimmed_cells;
      const ColumnProfile& p = profiles[c];
      Tally& t = tallies[c];
      // Blank cells become null and count neither as converted nor as kept, but still take their
      // place so the row stays aligned with the columns.
      if (text.empty()) {
        row.push_back(nullptr);
      } else if (p.kind == ColumnKind::date) {
        const auto d = read_date(text);
        if (d && d->date) {
          // The time of day stays with its date.
          row.push_back({{"date", iso(*d->date) + (d->time.empty() ? "" : "T" + d->time)}});
          ++t.converted;
          ++t.forms[d->format];
        } else {
          // An unreadable date is kept as written rather than dropped, and its row number lets the
          // user find it.
          row.push_back(text);
          t.kept.push_back(table.rows[r].number);
        }
      } else if (p.kind == ColumnKind::number) {
        // A date in a column of numbers is no number, whatever it parses as.
        const auto n = read_date(text) ? std::nullopt : parse_number(text, p.mark);
        if (n) {
          row.push_back(*n);
          ++t.converted;
          // Only a count for the summary; the conversion itself followed the column's mark.
          if (has_decimal_comma(text)) ++t.forms["vírgula"];
        } else {
          row.push_back(text);
          t.kept.push_back(table.rows[r].number);
        }
      } else {
        row.push_back(text);
      }
    }
    rows.push_back(std::move(row));
  }
  // Lists at most ten row numbers and then an ellipsis, so a column with 12 kept cells shows the
  // first ten; the full count is given beside the list.
  auto rows_list = [](const std::vector<long>& rows) {
    std::string s;
    for (std::size_t i = 0; i < rows.size() && i < 10; ++i)
      s += (s.empty() ? "" : ", ") + std::to_string(rows[i]);
    if (rows.size() > 10) s += "…";
    return s;
  };
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const ColumnProfile& p = profiles[c];
    const Tally& t = tallies[c];
    // Reads the new name back from the JSON, so this loop must run before columns is moved into
    // the sheet below.
    const std::string name = columns[c]["header"].get<std::string>();
    if (p.kind == ColumnKind::date) {
      std::string forms;
      for (const auto& [f, n] : t.forms)
        forms += (forms.empty() ? "" : ", ") + f + " (" + std::to_string(n) + ")";
      out.summary.push_back("Coluna “" + name + "”: " + std::to_string(t.converted) +
                            " datas gravadas como datas no formato dd/mm/aaaa; estavam como " +
                            forms + ".");
    } else if (p.kind == ColumnKind::number) {
      const auto commas = t.forms.find("vírgula");
      out.summary.push_back("Coluna “" + name + "”: " + std::to_string(t.converted) +
                            " valores gravados como números" +
                            (commas == t.forms.end()
                                 ? std::string(".")
                                 : " (" + std::to_string(commas->second) +
                                       " escritos com vírgula decimal, lidos como tal)."));
    }
    // Only date and number columns fill this list; text columns have nothing to convert.
    if (!t.kept.empty()) {
      out.summary.push_back(
          "Coluna “" + name + "”: " + std::to_string(t.kept.size()) +
          " célula(s) não puderam ser convertidas e ficaram como estavam (linhas " +
          rows_list(t.kept) + ").");
    }
  }
  if (trimmed_cells > 0) {
    out.summary.push_back(
        std::to_string(trimmed_cells) +
        " célula(s) de texto sem espaços sobrando no começo, no fim ou repetidos.");
  }
  out.rows = table.rows.size();
  out.sheet = {{"name", table.sheet.empty() ? "Planilha1" : table.sheet},
               {"columns", std::move(columns)},
               {"rows", std::move(rows)}};
  return out;
}

}  // namespace zavo::engine::detail
