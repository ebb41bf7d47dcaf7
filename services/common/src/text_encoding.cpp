/*
 * Turns bytes in UTF-8, UTF-16 or Windows-1252 into UTF-8 text and back, and reports the encoding
 * so that a text can be written as it was read. decode takes a whole file and encode goes the
 * other way; read_slice takes a window of a large file, guesses the encoding from the file's head
 * through guess_encoding, then trims the window to whole characters. next_char alone judges UTF-8
 * sequences, so the checks, repairs and encoders agree on what a broken byte is.
 */
#include "zavo/text_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace zavo::text {

namespace {

// Windows-1252 at 0x80..0x9F. The five bytes it leaves undefined stand for
// the C1 controls of the same number, so every byte decodes and comes back.
constexpr std::array<char32_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr char32_t kReplacement = 0xFFFD;

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// One strictly valid sequence at `pos` (no overlong forms, no surrogates,
// nothing above U+10FFFF): its code point and length, or length 0.
struct Step {
  char32_t cp = 0;
  std::size_t length = 0;
};

// Needs pos < s.size(), since the lead byte is read unchecked. The lead fixes the length and the
// smallest code point that length may carry; each following byte adds six bits. E2 82 AC goes
// 0x02, 0x82, 0x20AC, giving length 3.
Step next_char(std::string_view s, std::size_t pos) {
  const std::uint8_t b0 = byte_at(s, pos);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1FU;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0FU;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07U;
    min = 0x10000;
  } else {
    return {};
  }
  if (pos + length > s.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t b = byte_at(s, pos + i);
    if ((b & 0xC0U) != 0x80U) return {};
    cp = (cp << 6U) | (b & 0x3FU);
  }
  // min catches the overlong forms the lead byte lets through: E0 80 80 yields 0, below 0x800.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, length};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0U | (cp >> 6U)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0U | (cp >> 12U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (cp >> 18U)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 12U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6U) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  }
}

// Expects the BOM to be removed already. An odd size or an unpaired surrogate fails the whole
// text, which lets decode and guess_encoding try other encodings; empty input gives an empty
// string.
std::optional<std::string> decode_utf16(std::string_view s, bool little_endian) {
  if (s.size() % 2 != 0) return std::nullopt;
  auto unit = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = byte_at(s, i);
    const std::uint8_t b = byte_at(s, i + 1);
    return little_endian ? static_cast<char32_t>(a | (b << 8U))
                         : static_cast<char32_t>((a << 8U) | b);
  };
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 3 >= s.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra
      // step of i then skips the low half.
      u = 0x10000 + ((u - 0xD800) << 10U) + (low - 0xDC00);
      i += 2;
    }
    append_utf8(out, u);
  }
  return out;
}

// Cannot reject a byte, so it serves as the last resort: 80..9F go through the table, the rest
// equal their code point. Byte 80 is entry 0, U+20AC, and becomes three bytes of UTF-8.
std::string decode_1252(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::uint8_t b = byte_at(s, i);
    append_utf8(out, b >= 0x80 && b < 0xA0 ? kHigh1252.at(b - 0x80U) : char32_t{b});
  }
  return out;
}

// Inverse of decode_1252 for one character. U+20AC is found at entry 0 and becomes byte 80, while
// U+0080 is in neither the ranges nor the table and has no byte.
std::optional<char> byte_in_1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  for (std::size_t i = 0; i < kHigh1252.size(); ++i) {
    if (kHigh1252.at(i) == cp) return static_cast<char>(0x80 + i);
  }
  return std::nullopt;
}

void append_utf16(std::string& out, char32_t cp, bool little_endian) {
  auto put = [&](char32_t u) {
    const auto hi = static_cast<char>((u >> 8U) & 0xFFU);
    const auto lo = static_cast<char>(u & 0xFFU);
    out.push_back(little_endian ? lo : hi);
    out.push_back(little_endian ? hi : lo);
  };
  if (cp < 0x10000) {
    put(cp);
  } else {
    put(0xD800 + ((cp - 0x10000) >> 10U));
    put(0xDC00 + ((cp - 0x10000) & 0x3FFU));
  }
}

}  // namespace

std::string_view name_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
      return "utf-8";
    case Encoding::utf8_bom:
      return "utf-8-bom";
    case Encoding::utf16le:
      return "utf-16le";
    case Encoding::utf16be:
      return "utf-16be";
    case Encoding::windows1252:
      return "windows-1252";
  }
  return "utf-8";
}

// Searches the results of name_of, so the two stay in step, but a new encoding must be added to
// this list too. The match is exact and case-sensitive: "UTF-8" gives nullopt.
std::optional<Encoding> encoding_named(std::string_view name) {
  for (auto e : {Encoding::utf8, Encoding::utf8_bom, Encoding::utf16le, Encoding::utf16be,
                 Encoding::windows1252}) {
    if (name_of(e) == name) return e;
  }
  return std::nullopt;
}

std::string_view label_of(Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8:
      return "UTF-8";
    case Encoding::utf8_bom:
      return "UTF-8 com BOM";
    case Encoding::utf16le:
    case Encoding::utf16be:
      return "UTF-16";
    case Encoding::windows1252:
      return "Windows-1252";
  }
  return "UTF-8";
}

// The order is the rule: a BOM with valid text behind it, then plain UTF-8, then Windows-1252,
// which accepts any byte and so must come last. Empty and pure ASCII input count as UTF-8. 63 61
// 66 E9 fails as UTF-8, because E9 wants two more bytes, and becomes "café" through Windows-1252.
std::optional<Decoded> decode(std::string_view bytes) {
  // A BOM whose text does not decode ("ï»¿" of Windows-1252, say) is no BOM.
  if (bytes.substr(0, 3) == kUtf8Bom && is_valid_utf8(bytes.substr(3))) {
    return Decoded{std::string(bytes.substr(3)), Encoding::utf8_bom};
  }
  if (bytes.size() >= 2) {
    const std::uint8_t b0 = byte_at(bytes, 0);
    const std::uint8_t b1 = byte_at(bytes, 1);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      const bool little = b0 == 0xFF;
      if (auto text = decode_utf16(bytes.substr(2), little)) {
        return Decoded{std::move(*text), little ? Encoding::utf16le : Encoding::utf16be};
      }
      // "ÿþ" and "þÿ" open Windows-1252 texts too; when what follows is no
      // UTF-16 the file is read by the other rules rather than lost.
    }
  }
  if (is_valid_utf8(bytes)) return Decoded{std::string(bytes), Encoding::utf8};
  // A zero byte here means binary data. It is tested after UTF-8, so valid UTF-8 containing zero
  // bytes still decodes.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  return Decoded{decode_1252(bytes), Encoding::windows1252};
}

// The result's encoding may differ from wanted: a text with characters Windows-1252 lacks comes
// back as UTF-8 with BOM, so callers must use out.encoding. UTF-8 output is copied without a
// validity check, while UTF-16 output turns each broken byte into U+FFFD.
Encoded encode(std::string_view text, Encoding wanted) {
  Encoded out;
  out.encoding = wanted;
  switch (wanted) {
    case Encoding::utf8:
      out.bytes = std::string(text);
      return out;
    case Encoding::utf8_bom:
      out.bytes = std::string(kUtf8Bom) + std::string(text);
      return out;
    case Encoding::utf16le:
    case Encoding::utf16be: {
      const bool little = wanted == Encoding::utf16le;
      out.bytes = little ? "\xFF\xFE" : "\xFE\xFF";
      for (std::size_t i = 0; i < text.size();) {
        const Step c = next_char(text, i);
        append_utf16(out.bytes, c.length == 0 ? kReplacement : c.cp, little);
        i += c.length == 0 ? 1 : c.length;
      }
      return out;
    }
    case Encoding::windows1252:
      break;
  }
  out.bytes.reserve(text.size());
  int unfit = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Step c = next_char(text, i);
    const std::size_t length = c.length == 0 ? 1 : c.length;
    const auto b = c.length == 0 ? std::nullopt : byte_in_1252(c.cp);
    if (b) {
      out.bytes.push_back(*b);
    } else if (unfit < 5 && out.unfit.find(text.substr(i, length)) == std::string::npos) {
      out.unfit += text.substr(i, length);
      ++unfit;
    }
    i += length;
  }
  // The first misfit is sure to be recorded, as a search in the empty string finds nothing, so
  // unfit doubles as the failure flag. The incomplete bytes are then replaced by the full text.
  if (!out.unfit.empty()) {
    out.encoding = Encoding::utf8_bom;
    out.bytes = std::string(kUtf8Bom) + std::string(text);
  }
  return out;
}

// True only when each LF follows a CR: one bare LF makes it false, and so does a text without line
// breaks.
bool uses_crlf(std::string_view text) {
  std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) return false;
  for (; lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
    if (lf == 0 || text[lf - 1] != '\r') return false;
  }
  return true;
}

std::string crlf_to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string lf_to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Step c = next_char(text, i);
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Step c = next_char(text, i);
    if (c.length == 0) {
      append_utf8(out, kReplacement);
      ++i;
    } else {
      out.append(text.substr(i, c.length));
      i += c.length;
    }
  }
  return out;
}

// Largest cut of at most max_bytes that splits no character of valid UTF-8. For 61 C3 A9 and a
// limit of 2, the byte at 2 is a continuation, so the cut moves back to 1. Three steps suffice, as
// a character has at most three continuation bytes.
std::size_t char_boundary(std::string_view text, std::size_t max_bytes) {
  if (max_bytes >= text.size()) return text.size();
  std::size_t end = max_bytes;
  for (int back = 0; back < 3 && end > 0 && (byte_at(text, end) & 0xC0U) == 0x80U; ++back) --end;
  return end;
}

}  // namespace zavo::text

namespace zavo::text {

namespace {

constexpr std::size_t kHeadBytes = std::size_t{64} * 1024;

bool is_utf16(Encoding e) { return e == Encoding::utf16le || e == Encoding::utf16be; }

std::size_t bom_size(Encoding e) {
  if (e == Encoding::utf8_bom) return 3;
  return is_utf16(e) ? 2 : 0;
}

// Bytes at the end of `s` that start a UTF-8 character without finishing it.
std::size_t unfinished_tail(std::string_view s) {
  // Steps back over continuation bytes to the lead and compares the count with what the lead asks
  // for: 61 E2 82 has one continuation byte, E2 needs three bytes in all, so the result is 2.
  std::size_t back = 0;
  while (back < 4 && back < s.size() && (byte_at(s, s.size() - 1 - back) & 0xC0U) == 0x80U) ++back;
  if (back == s.size()) return 0;
  const std::uint8_t lead = byte_at(s, s.size() - 1 - back);
  std::size_t need = 1;
  if ((lead & 0xE0U) == 0xC0U) need = 2;
  if ((lead & 0xF0U) == 0xE0U) need = 3;
  if ((lead & 0xF8U) == 0xF0U) need = 4;
  return back + 1 < need ? back + 1 : 0;
}

// Where a piece of `enc` text may end: just after its last line break, else
// after its last whole character.
std::size_t piece_end(std::string_view piece, Encoding enc, bool at_end) {
  if (at_end) return piece.size();
  if (is_utf16(enc)) {
    const bool little = enc == Encoding::utf16le;
    std::size_t even = piece.size() - piece.size() % 2;
    // Steps by whole units and tests both bytes, because 0A also occurs inside other characters,
    // such as U+010A (0A 01 in little endian).
    for (std::size_t i = even; i >= 2; i -= 2) {
      const std::uint8_t lo = byte_at(piece, i - 2);
      const std::uint8_t hi = byte_at(piece, i - 1);
      if ((little ? lo : hi) == '\n' && (little ? hi : lo) == 0) return i;
    }
    // No break: end on a whole unit, not inside a surrogate pair.
    if (even >= 2) {
      const std::uint8_t a = byte_at(piece, even - 2);
      const std::uint8_t b = byte_at(piece, even - 1);
      const unsigned unit = little ? (a | (b << 8U)) : ((a << 8U) | b);
      if (unit >= 0xD800 && unit <= 0xDBFF) even -= 2;
    }
    return even;
  }
  const std::size_t nl = piece.rfind('\n');
  if (nl != std::string_view::npos) return nl + 1;
  if (enc == Encoding::windows1252) return piece.size();
  return piece.size() - unfinished_tail(piece);
}

}  // namespace

// Tries the encodings in the same order as decode, but on a prefix: a character cut off at its end
// is set aside before the checks.
std::optional<Encoding> guess_encoding(std::string_view head) {
  if (head.size() >= 2) {
    const std::uint8_t b0 = byte_at(head, 0);
    const std::uint8_t b1 = byte_at(head, 1);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
      std::string_view body = head.substr(2, (head.size() - 2) & ~std::size_t{1});
      const bool little = b0 == 0xFF;
      if (body.size() >= 2) {
        // A high surrogate cut off at the end of the prefix is no fault.
        const std::uint8_t a = byte_at(body, body.size() - 2);
        const std::uint8_t b = byte_at(body, body.size() - 1);
        const unsigned unit = little ? (a | (b << 8U)) : ((a << 8U) | b);
        if (unit >= 0xD800 && unit <= 0xDBFF) body.remove_suffix(2);
      }
      if (decode_utf16(body, little)) return little ? Encoding::utf16le : Encoding::utf16be;
    }
  }
  const std::string_view whole = head.substr(0, head.size() - unfinished_tail(head));
  if (whole.substr(0, 3) == kUtf8Bom && is_valid_utf8(whole.substr(3))) return Encoding::utf8_bom;
  if (is_valid_utf8(whole)) return Encoding::utf8;
  if (head.find('\0') != std::string_view::npos) return std::nullopt;
  return Encoding::windows1252;
}

// begin and end are byte offsets in the file, not positions in text, whose length can differ after
// conversion. To read on, pass the returned end as the next offset; piece_end puts it after a line
// break or a whole character.
Slice read_slice(std::uint64_t size, const ReadAt& read_at, std::uint64_t offset,
                 std::size_t max_bytes) {
  Slice out;
  out.size = size;
  const std::string head =
      read_at(0, static_cast<std::size_t>(std::min<std::uint64_t>(size, kHeadBytes)));
  const auto enc = guess_encoding(head);
  if (!enc) {
    out.is_text = false;
    return out;
  }
  out.encoding = *enc;
  // An offset inside the BOM moves behind it, and a UTF-16 one is aligned to a unit: 5 lies 3
  // bytes past the BOM, so it becomes 4. An offset past the end is clamped to size.
  std::uint64_t begin = std::max<std::uint64_t>(offset, bom_size(*enc));
  if (is_utf16(*enc) && (begin - bom_size(*enc)) % 2 != 0) --begin;
  begin = std::min(begin, size);
  // At least 8 bytes, so that a piece makes progress: after skipping up to 3 there are still 5,
  // more than the longest character, when the file has that many left.
  std::string piece = read_at(begin, std::max<std::size_t>(max_bytes, 8));
  if (!is_utf16(*enc) && *enc != Encoding::windows1252) {
    // Not inside a character: on to the next one.
    std::size_t skip = 0;
    while (skip < 3 && skip < piece.size() && (byte_at(piece, skip) & 0xC0U) == 0x80U) ++skip;
    begin += skip;
    piece.erase(0, skip);
  }
  const bool at_end = begin + piece.size() >= size;
  const std::size_t used = piece_end(piece, *enc, at_end);
  const std::string_view bytes(piece.data(), used);
  std::optional<std::string> text;
  if (is_utf16(*enc)) {
    text = decode_utf16(bytes, *enc == Encoding::utf16le);
  } else if (*enc == Encoding::windows1252) {
    text = bytes.find('\0') == std::string_view::npos ? std::optional(decode_1252(bytes))
                                                      : std::nullopt;
  } else if (bytes.find('\0') == std::string_view::npos) {
    // A stray byte deep in a long UTF-8 file does not make it binary.
    text = to_valid_utf8(bytes);
  }
  if (!text) {
    out.is_text = false;
    return out;
  }
  // Judged on this piece alone, and before the move below takes the text away.
  out.crlf = uses_crlf(*text);
  out.text = std::move(*text);
  out.begin = begin;
  out.end = begin + used;
  return out;
}

}  // namespace zavo::text
