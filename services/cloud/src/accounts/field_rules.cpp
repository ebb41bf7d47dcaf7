/*
 * Checks text fields without changing them: each public function answers yes or no and leaves the
 * error message to its caller. An address is split at its single '@' and each side goes to its own
 * helper. The free-text checks first make sure of valid UTF-8, then walk the text one code point
 * at a time, because the decoder relies on complete sequences.
 */
#include "accounts/field_rules.hpp"

#include <algorithm>
#include <cctype>

#include "util/text.hpp"

namespace zavo::cloud {

namespace {

constexpr std::size_t kMaxEmail = 254;
constexpr std::size_t kMaxLocal = 64;
constexpr std::size_t kMaxLabel = 63;

// The cast matters: std::isalnum is undefined for negative values, which bytes from 0x80 up are
// where char is signed.
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool local_part_valid(std::string_view local) {
  static constexpr std::string_view kSymbols = "!#$%&'*+/=?^_`{|}~-";
  if (local.empty() || local.size() > kMaxLocal) return false;
  // Dots may only separate non-empty pieces: "a.b" passes, while ".a", "a." and "a..b" do not.
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) {
    return false;
  }
  return std::all_of(local.begin(), local.end(), [](char c) {
    return alnum(c) || c == '.' || kSymbols.find(c) != std::string_view::npos;
  });
}

bool label_valid(std::string_view label) {
  if (label.empty() || label.size() > kMaxLabel) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return alnum(c) || c == '-'; });
}

bool domain_valid(std::string_view domain) {
  std::size_t labels = 0;
  std::string_view last;
  while (true) {
    const std::size_t dot = domain.find('.');
    // Without a dot left, substr(0, npos) takes the whole rest, which is the last label. "a..b"
    // and "a.b." both yield an empty label here and are refused.
    last = domain.substr(0, dot);
    if (!label_valid(last)) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    domain.remove_prefix(dot + 1);
  }
  const bool numeric_top = std::all_of(last.begin(), last.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
  return labels >= 2 && last.size() >= 2 && !numeric_top;
}

// Decodes one code point of text already known to be valid UTF-8.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The mask keeps the payload bits of the lead byte. For C3 A9, extra is 1, 0xC3 & 0x1F gives 3,
  // and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

bool control_character(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool hidden_character(char32_t cp) {
  return control_character(cp) || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069) || cp == 0x200E || cp == 0x200F || cp == 0x061C;
}

}  // namespace

bool email_valid(std::string_view email) {
  if (email.size() > kMaxEmail) return false;
  const std::size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) {
    return false;
  }
  return local_part_valid(email.substr(0, at)) && domain_valid(email.substr(at + 1));
}

bool display_name_valid(std::string_view name) {
  // Must come before the loop: next_code_point reads continuation bytes without a bounds check, so
  // a truncated sequence would be read past its end. An empty name passes.
  if (!valid_utf8(name)) return false;
  for (std::size_t i = 0; i < name.size();) {
    if (hidden_character(next_code_point(name, i))) return false;
  }
  return true;
}

bool multiline_text_valid(std::string_view text) {
  if (!valid_utf8(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    // Uses the narrower control_character test, so direction marks and U+2028, refused in a
    // display name, are accepted here.
    if (control_character(cp) && cp != '\t' && cp != '\n' && cp != '\r') return false;
  }
  return true;
}

}  // namespace zavo::cloud
