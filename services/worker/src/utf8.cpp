/*
 * Classifies UTF-8 one sequence at a time and builds a prefix check, a tail check and a stream
 * decoder on that answer. The sign of sequence_length steers all three: positive means advance, 0
 * means invalid, -1 means later bytes could still complete it. StreamDecoder keeps such an
 * unfinished tail in carry_ between feed calls, so flush has to follow the last one.
 */
#include "utf8.hpp"

namespace zavo::worker::utf8 {

namespace {
// Length of the valid sequence at text[i], 0 when invalid, -1 when cut short.
int sequence_length(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    // Only the second byte has narrower bounds: E0 from A0 and F0 from 90 shut out overlong forms,
    // ED up to 9F shuts out surrogates, and F4 up to 8F stops at U+10FFFF.
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (int k = 1; k < length; ++k) {
    // Reached only once the bytes before k have passed, so E2 82 at the end gives -1 while E2 28
    // gives 0.
    if (i + static_cast<std::size_t>(k) >= text.size()) return -1;
    unsigned char next = byte(i + static_cast<std::size_t>(k));
    unsigned char lo = k == 1 ? low : 0x80;
    unsigned char hi = k == 1 ? high : 0xBF;
    if (next < lo || next > hi) return 0;
  }
  return length;
}
}  // namespace

std::size_t valid_prefix_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    int n = sequence_length(text, i);
    if (n <= 0) break;
    i += static_cast<std::size_t>(n);
  }
  return i;
}

bool is_incomplete_tail(std::string_view text, std::size_t from) {
  return from < text.size() && sequence_length(text, from) == -1;
}

std::string StreamDecoder::feed(std::string_view bytes) {
  std::string input = carry_;
  input.append(bytes);
  carry_.clear();
  std::string out;
  out.reserve(input.size());
  std::size_t i = 0;
  while (i < input.size()) {
    int n = sequence_length(input, i);
    if (n > 0) {
      out.append(input, i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    } else if (n < 0) {
      carry_ = input.substr(i);
      break;
    } else {
      out.append("\xEF\xBF\xBD");
      // Skips one byte only, so what follows a bad lead byte survives: E2 28 becomes U+FFFD and
      // then "(".
      ++i;
    }
  }
  return out;
}

std::string StreamDecoder::flush() {
  std::string out = carry_.empty() ? "" : "\xEF\xBF\xBD";
  carry_.clear();
  return out;
}

std::string fold_case(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      auto next = static_cast<unsigned char>(out[i + 1]);
      // C3 80 to C3 9E are capitals whose small letter lies 0x20 higher, as C3 89 becomes C3 A9;
      // C3 97 is the multiplication sign.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) out[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace zavo::worker::utf8
