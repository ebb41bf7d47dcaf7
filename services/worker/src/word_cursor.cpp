#include "word_cursor.hpp"

namespace zavo::worker::protection {

namespace {

bool is_continuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Bytes of the letter at p, or 0: ASCII letters, two-byte letters (Latin-1
// but × and ÷, and other scripts) and three-byte ones outside the
// punctuation block (dashes, quotes).
std::size_t letter_length(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return 1;
  if (c >= 0xC3 && c <= 0xDF && p + 1 < text.size() &&
      is_continuation(static_cast<unsigned char>(text[p + 1]))) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return c == 0xC3 && (next == 0x97 || next == 0xB7) ? 0 : 2;
  }
  if (c >= 0xE0 && c <= 0xEF && c != 0xE2 && p + 2 < text.size() &&
      is_continuation(static_cast<unsigned char>(text[p + 1])) &&
      is_continuation(static_cast<unsigned char>(text[p + 2]))) {
    return 3;
  }
  return 0;
}

bool upper_at(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if (c >= 'A' && c <= 'Z') return true;
  if (c == 0xC3 && p + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return next >= 0x80 && next <= 0x9E && next != 0x97;
  }
  return false;
}

bool lower_at(std::string_view text, std::size_t p) {
  auto c = static_cast<unsigned char>(text[p]);
  if (c >= 'a' && c <= 'z') return true;
  if (c == 0xC3 && p + 1 < text.size()) {
    auto next = static_cast<unsigned char>(text[p + 1]);
    return next >= 0x9F && next <= 0xBF && next != 0xB7;
  }
  return false;
}

// Start of the word that ends right before `end`, if the bytes there are letters.
std::size_t word_start_before(std::string_view text, std::size_t end) {
  std::size_t p = end;
  while (p > 0 && end - p < 64) {
    auto c = static_cast<unsigned char>(text[p - 1]);
    bool letter_byte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
    if (!letter_byte) break;
    --p;
  }
  while (p < end && is_continuation(static_cast<unsigned char>(text[p]))) ++p;
  return p < end ? p : std::string_view::npos;
}

}  // namespace

Word read_word(std::string_view text, std::size_t p, const NameModel& model) {
  Word word;
  word.begin = p;
  bool first_upper = false;
  bool any_lower = false;
  unsigned letters = 0;
  while (p < text.size() && letters < 64) {
    auto length = letter_length(text, p);
    if (length == 0) break;
    if (letters == 0) first_upper = upper_at(text, p);
    if (letters > 0 && lower_at(text, p)) any_lower = true;
    ++letters;
    p += length;
  }
  word.end = p;
  word.letters = static_cast<std::uint8_t>(letters);
  if (first_upper) word.shape = letters >= 2 && !any_lower ? Shape::Caps : Shape::Title;
  word.hash = fold_hash(text.substr(word.begin, word.end - word.begin));
  word.flags = model.flags(word.hash);
  word.role = role_of(word.hash);
  return word;
}

// Start of the next word of the same run: one blank or hyphen away.
std::size_t next_in_run(std::string_view text, std::size_t end) {
  if (end + 1 >= text.size() || (text[end] != ' ' && text[end] != '-'))
    return std::string_view::npos;
  return letter_length(text, end + 1) > 0 ? end + 1 : std::string_view::npos;
}

// The word before `begin` in the same run (one blank or hyphen between).
bool previous_in_run(std::string_view text, std::size_t begin, const NameModel& model, Word& out) {
  if (begin < 2 || (text[begin - 1] != ' ' && text[begin - 1] != '-')) return false;
  auto start = word_start_before(text, begin - 1);
  if (start == std::string_view::npos) return false;
  out = read_word(text, start, model);
  return out.end == begin - 1 && out.letters > 0;
}

// The word before `begin` across blanks and a little punctuation ("Sr. ",
// "nome: ", "Atenciosamente,\n").
bool word_before(std::string_view text, std::size_t begin, const NameModel& model, Word& out) {
  std::size_t p = begin;
  int gap = 0;
  while (p > 0 && gap < 6) {
    char c = text[p - 1];
    if (c != ' ' && c != '.' && c != ':' && c != ',' && c != '\n' && c != '\r' && c != '(' &&
        c != '\t')
      break;
    --p;
    ++gap;
  }
  if (p == 0) return false;
  auto start = word_start_before(text, p);
  if (start == std::string_view::npos) return false;
  out = read_word(text, start, model);
  return out.end == p && out.letters > 0;
}

}  // namespace zavo::worker::protection
