// RTF: the text of the body, paragraphs and table cells, with the document's
// code page for 8-bit characters and Unicode escapes; font tables, styles,
// pictures and other destinations are skipped.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats.hpp"
#include "markdown_table.hpp"

namespace zavo::documents::detail {

namespace {

// Windows-1252's 0x80–0x9F, the rest of the 8-bit range being Latin-1.
constexpr std::uint16_t kCp1252High[32] = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

// Each branch puts the high bits in the lead byte and six bits in each following one. U+20AC takes
// the third: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_byte(std::string& out, unsigned char b) {
  // Only 0x80 to 0x9F goes through the table, at index 0 to 31. Other bytes already equal their
  // code point: 0xE9 is U+00E9 and becomes C3 A9.
  append_utf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
}

// The match is on the whole control word and is case sensitive, as RTF control words are.
bool is_skipped_destination(const std::string& word) {
  static const char* const kSkipped[] = {
      "fonttbl",   "colortbl",     "stylesheet",    "info",
      "pict",      "object",       "themedata",     "colorschememapping",
      "datastore", "latentstyles", "listtable",     "listoverridetable",
      "rsidtbl",   "generator",    "xmlnstbl",      "mmathPr",
      "header",    "footer",       "headerl",       "headerr",
      "footerl",   "footerr",      "fldinst",       "bkmkstart",
      "bkmkend",   "filetbl",      "revtbl",        "pgdsctbl",
      "shpinst",   "nonshppict",   "wgrffmtfilter", "falt"};
  for (const char* s : kSkipped) {
    if (word == s) return true;
  }
  return false;
}

}  // namespace

// One pass over the bytes with a stack of group states. Text goes to the current cell or the body,
// finished rows wait in rows, and flush_table writes them as one table before the first text that
// follows. Bytes of skipped groups are still walked through, so that braces stay balanced and the
// end of the group is found.
std::string rtf_text(std::string_view bytes, const Limits& limits) {
  if (bytes.size() > limits.max_part_bytes) {
    throw DocumentError("o documento é grande demais para ser lido");
  }
  if (bytes.rfind("{\\rtf", 0) != 0) throw DocumentError("o arquivo não é um documento RTF");
  struct Group {
    bool skip = false;
    int uc = 1;
  };
  // The bottom entry is never popped, so groups.back() is valid even when closing braces outnumber
  // the opening ones.
  std::vector<Group> groups{{}};
  std::string out, cell;
  std::vector<Row> rows;
  Row row;
  bool in_table = false;
  int pending_skip = 0;  // characters to drop after \uN
  // Chosen again at each call, because in_table changes while the text is read.
  auto sink = [&]() -> std::string& { return in_table ? cell : out; };
  auto flush_table = [&] {
    if (!rows.empty()) out += "\n" + markdown_table(rows) + "\n";
    rows.clear();
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == '{') {
      // Bounds the stack, so input made of opening braces cannot grow it without end.
      if (groups.size() > 1000) throw DocumentError("o documento RTF está danificado");
      // The new group starts as a copy of the one around it, so groups inside a skipped
      // destination are skipped too, and the closing brace brings the former state back.
      groups.push_back(groups.back());
      ++i;
      // "{\*" marks a destination a reader may ignore when it does not know it. The whole group is
      // dropped here, whatever word follows.
      if (i + 1 < bytes.size() && bytes[i] == '\\' && bytes[i + 1] == '*') {
        groups.back().skip = true;
        i += 2;
      }
      continue;
    }
    if (c == '}') {
      if (groups.size() > 1) groups.pop_back();
      ++i;
      continue;
    }
    const bool skip = groups.back().skip;
    if (c == '\\') {
      ++i;
      if (i >= bytes.size()) break;
      const char n = bytes[i];
      if (n == '\'' && i + 2 < bytes.size()) {
        const auto hex = std::string(bytes.substr(i + 1, 2));
        i += 3;
        if (pending_skip > 0) {
          --pending_skip;
          continue;
        }
        if (!skip)
          append_byte(sink(), static_cast<unsigned char>(std::strtol(hex.c_str(), nullptr, 16)));
        continue;
      }
      // A control symbol is a single character with no number or delimiter after it. The ones not
      // handled below are consumed without output.
      if (!std::isalpha(static_cast<unsigned char>(n))) {
        // Control symbols: escaped braces and backslash, non-breaking space, …
        if (!skip && (n == '\\' || n == '{' || n == '}')) sink() += n;
        if (!skip && n == '~') sink() += ' ';
        if (!skip && n == '_') sink() += '-';
        ++i;
        continue;
      }
      std::string word;
      while (i < bytes.size() && std::isalpha(static_cast<unsigned char>(bytes[i])))
        word += bytes[i++];
      std::string number;
      if (i < bytes.size() &&
          (bytes[i] == '-' || std::isdigit(static_cast<unsigned char>(bytes[i])))) {
        number += bytes[i++];
        while (i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])) &&
               number.size() < 12)
          number += bytes[i++];
      }
      // One space after a control word is its delimiter, not text; a second one is kept as text.
      if (i < bytes.size() && bytes[i] == ' ') ++i;
      if (is_skipped_destination(word)) {
        // Marks the group that contains the word, so what follows is dropped up to that group's
        // closing brace.
        groups.back().skip = true;
        continue;
      }
      // Checked after the word and its number are consumed; otherwise they would be read as text.
      // From here on, control words of a skipped group have no effect.
      if (skip) continue;
      if (word == "par" || word == "line" || word == "sect" || word == "page") {
        // Rows are still pending but the paragraph is outside the table, so the table is written
        // before the line break to keep the document's order.
        if (!in_table && !rows.empty()) flush_table();
        if (in_table) {
          cell += '\n';
        } else {
          out += '\n';
        }
      } else if (word == "tab") {
        sink() += '\t';
      } else if (word == "intbl") {
        in_table = true;
      } else if (word == "cell") {
        while (!cell.empty() && cell.back() == '\n') cell.pop_back();
        row.push_back(cell);
        cell.clear();
      } else if (word == "row") {
        rows.push_back(std::move(row));
        row.clear();
      } else if (word == "pard") {
        // Each paragraph of a cell says \intbl again after its \pard; text
        // after a \pard that does not is past the table.
        in_table = false;
      } else if (word == "uc") {
        groups.back().uc = std::max(0, std::atoi(number.c_str()));
      } else if (word == "u") {
        long cp = std::atol(number.c_str());
        // RTF writes the number as a signed 16-bit value: -3913 stands for 61623, that is U+F0B7.
        if (cp < 0) cp += 65536;
        append_utf8(sink(), static_cast<std::uint32_t>(cp));
        pending_skip = groups.back().uc;
      } else if (word == "emdash") {
        append_utf8(sink(), 0x2014);
      } else if (word == "endash") {
        append_utf8(sink(), 0x2013);
      } else if (word == "bullet") {
        append_utf8(sink(), 0x2022);
      } else if (word == "lquote" || word == "rquote") {
        append_utf8(sink(), word[0] == 'l' ? 0x2018 : 0x2019);
      } else if (word == "ldblquote" || word == "rdblquote") {
        append_utf8(sink(), word[0] == 'l' ? 0x201C : 0x201D);
      }
      continue;
    }
    ++i;
    // Line breaks in the source are layout of the file, not text. They are passed over before the
    // fallback count, so one between an escape and its fallback does not use it up.
    if (c == '\r' || c == '\n') continue;
    if (pending_skip > 0) {
      --pending_skip;
      continue;
    }
    if (skip) continue;
    if (!in_table && !rows.empty()) flush_table();
    append_byte(sink(), static_cast<unsigned char>(c));
  }
  // Writes a table that ends the document, with no text after it to trigger the flush.
  flush_table();
  return tidy_text(out);
}

}  // namespace zavo::documents::detail
