/*
 * Turns a small Markdown text into blocks of styled spans. parse_blocks() goes line by line,
 * trying heading, bullet and numbered item in that order and taking the rest as paragraph text,
 * and passes the words of each line to parse_inline(). That function looks ahead for the closing
 * marker before it switches a style on, so an unmatched marker stays as text. Emphasis therefore
 * can't run from one line to the next.
 */
#include "markdown.hpp"

#include <algorithm>
#include <cctype>

namespace zavo::documents::detail {
namespace {

// Bytes from 0x80 up count as letters, so accented characters in UTF-8 are part of a word.
bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80); }

// Where the closing marker of one opened at `from` is, or npos. A single
// "*" never closes on half of a "**".
std::size_t closing(std::string_view text, std::size_t from, std::string_view marker) {
  for (std::size_t j = text.find(marker, from); j != std::string_view::npos;
       j = text.find(marker, j + 1)) {
    if (j > 0 && text[j - 1] == '\\') continue;
    if (marker.size() == 1) {
      const bool doubled = (j + 1 < text.size() && text[j + 1] == marker[0]) ||
                           (j > from && text[j - 1] == marker[0]);
      if (doubled) continue;
      // An underscore inside a word doesn't close: "_a_b_" closes at 4, not at 2.
      if (marker == "_" && j + 1 < text.size() && is_word_char(text[j + 1])) continue;
    }
    if (j == from) continue;  // an empty emphasis is text
    return j;
  }
  return std::string_view::npos;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<Span> parse_inline(std::string_view text) {
  std::vector<Span> spans;
  Span current;
  bool bold = false;
  bool italic = false;
  std::size_t bold_end = std::string_view::npos;
  std::size_t italic_end = std::string_view::npos;
  // The span keeps the style it was started with, and the next one takes the flags as they are
  // now. The flags must therefore change before the call: in "a **b**" the first flush stores "a "
  // as plain and opens a bold span.
  auto flush = [&] {
    if (!current.text.empty()) spans.push_back(current);
    current = Span{{}, bold, italic};
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Only an escaped "*" or "_" loses its backslash; before other characters it is kept.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '*' || text[i + 1] == '_')) {
      current.text += text[i + 1];
      i += 2;
      continue;
    }
    const bool two = i + 1 < text.size() && text[i + 1] == c;
    if ((c == '*' || c == '_') && two) {
      const std::string_view marker = text.substr(i, 2);
      // Closes only at the position found when the style was opened, not at whatever marker comes
      // next.
      if (bold && i == bold_end) {
        bold = false;
        flush();
        i += 2;
        continue;
      }
      if (!bold) {
        const auto end = closing(text, i + 2, marker);
        if (end != std::string_view::npos) {
          bold = true;
          bold_end = end;
          flush();
          i += 2;
          continue;
        }
      }
    } else if (c == '*' || c == '_') {
      if (italic && i == italic_end) {
        italic = false;
        flush();
        ++i;
        continue;
      }
      // "_" opens only at the start of a word, so names like "a_b" stay whole; "*" may open
      // anywhere.
      const bool opens_word = c == '*' || i == 0 || !is_word_char(text[i - 1]);
      if (!italic && opens_word) {
        const auto end = closing(text, i + 1, text.substr(i, 1));
        if (end != std::string_view::npos) {
          italic = true;
          italic_end = end;
          flush();
          ++i;
          continue;
        }
      }
    }
    current.text += c;
    ++i;
  }
  flush();
  return spans;
}

std::vector<Block> parse_blocks(std::string_view body) {
  std::vector<Block> blocks;
  // Numbers start at 1, since 0 marks a block that is in no list.
  int lists = 0;
  bool in_paragraph = false;
  std::size_t start = 0;
  while (start <= body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view raw = body.substr(start, end - start);
    start = end + 1;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string_view line = trim(raw);
    if (line.empty()) {
      in_paragraph = false;
      if (end == body.size()) break;
      continue;
    }
    std::size_t indent = 0;
    while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t')) indent += 1;
    // Two characters of indent make a level, a tab counting as one character, and deeper nesting
    // stays at 2.
    const int level = std::min<int>(2, static_cast<int>(indent / 2));

    // Headings "#", "##", "###".
    std::size_t hashes = 0;
    while (hashes < line.size() && line[hashes] == '#') ++hashes;
    // Four or more hashes, or hashes with no text after them, fall through to paragraph text.
    if (hashes >= 1 && hashes <= 3 && hashes < line.size() && line[hashes] == ' ') {
      Block b{Block::Type::heading,
              static_cast<int>(hashes),
              0,
              {parse_inline(trim(line.substr(hashes)))}};
      blocks.push_back(std::move(b));
      in_paragraph = false;
      if (end == body.size()) break;
      continue;
    }
    // Bullets "- ", "* ", "+ ".
    if (line.size() > 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && line[1] == ' ') {
      blocks.push_back({Block::Type::bullet, level, 0, {parse_inline(trim(line.substr(2)))}});
      in_paragraph = false;
      if (end == body.size()) break;
      continue;
    }
    // Numbered "1. " or "1) ".
    std::size_t digits = 0;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
    // The space after the mark leaves "1.5 kg" as text. The number typed is not stored, only the
    // list the item belongs to.
    if (digits > 0 && digits < 10 && digits + 1 < line.size() &&
        (line[digits] == '.' || line[digits] == ')') && line[digits + 1] == ' ') {
      // A new list unless the previous block belongs to one (deeper items
      // and bullets inside it included).
      const bool continues =
          !blocks.empty() &&
          (blocks.back().type == Block::Type::numbered ||
           (blocks.back().type == Block::Type::bullet && blocks.back().level > level));
      int list = continues ? 0 : ++lists;
      if (continues) {
        // The nearest numbered item at this level or above decides. For "1. a", "  1. b", "2. c",
        // b finds the shallower a and opens list 2, then c passes over b and rejoins list 1.
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
          if (it->type == Block::Type::numbered && it->level <= level) {
            list = it->level == level ? it->list : ++lists;
            break;
          }
        // Reached when the earlier numbered items are all deeper, as when a list starts indented
        // and then moves out.
        if (list == 0) list = ++lists;
      }
      blocks.push_back(
          {Block::Type::numbered, level, list, {parse_inline(trim(line.substr(digits + 2)))}});
      in_paragraph = false;
      if (end == body.size()) break;
      continue;
    }
    // Adjacent lines share one paragraph as separate lines. A blank line, heading or list item
    // ends it, so plain text right after an item starts a new paragraph.
    if (in_paragraph) {
      blocks.back().lines.push_back(parse_inline(line));
    } else {
      blocks.push_back({Block::Type::paragraph, 0, 0, {parse_inline(line)}});
      in_paragraph = true;
    }
    if (end == body.size()) break;
  }
  return blocks;
}

}  // namespace zavo::documents::detail
