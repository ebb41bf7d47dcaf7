/*
 * Gathers the secrets a request carries in its own headers and masks them in a text. Masking takes
 * two passes: exact matches of the gathered values first, then patterns that catch keys the caller
 * never listed. No state is kept between calls beyond constant tables and patterns.
 */
#include "credential_redaction.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

namespace zavo::engine::detail {

namespace {

constexpr std::string_view kHidden = "[oculto]";
// Shorter values ("ollama", "x") are placeholders, and hiding them would
// mangle ordinary words.
constexpr std::size_t kMinSecret = 8;

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::vector<std::string> credentials_in(const std::vector<std::string>& headers) {
  // Lower case, because the header name is lowered before the lookup.
  static const std::vector<std::string> kNames{"authorization", "proxy-authorization", "x-api-key",
                                               "api-key"};
  std::vector<std::string> out;
  for (const auto& h : headers) {
    const std::size_t colon = h.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(trimmed(std::string_view(h).substr(0, colon)));
    if (std::find(kNames.begin(), kNames.end(), name) == kNames.end()) continue;
    std::string value = trimmed(std::string_view(h).substr(colon + 1));
    const std::size_t space = value.find(' ');
    // A value with a scheme gives two secrets: "Bearer abcd1234" yields "abcd1234" and the whole
    // value, so an echo of the token alone is found too. The value is moved only afterwards, as
    // the token is cut from it.
    if (space != std::string::npos) out.push_back(trimmed(std::string_view(value).substr(space)));
    out.push_back(std::move(value));
  }
  return out;
}

std::string redact_credentials(std::string text, const std::vector<std::string>& secrets) {
  // Longest first, so a whole header value goes before the token inside it.
  std::vector<std::string> ordered(secrets);
  std::sort(ordered.begin(), ordered.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& secret : ordered) {
    // Also skips an empty secret, which find would match at every position.
    if (secret.size() < kMinSecret) continue;
    // The search resumes after the inserted mask, so replaced text is not scanned again and the
    // loop ends even if a secret occurs within the mask.
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + kHidden.size())) {
      text.replace(at, secret.size(), kHidden);
    }
  }
  static const std::regex kNamedValue(
      R"(\b((?:proxy-)?authorization|x-api-key|api[-_]?key)(["']?\s*[:=]\s*["']?)((?:bearer|basic)\s+)?[^\s"',;}]+)",
      std::regex::ECMAScript | std::regex::icase);
  static const std::regex kBearer(R"(\b(bearer)\s+[A-Za-z0-9._~+/=-]{8,})",
                                  std::regex::ECMAScript | std::regex::icase);
  const std::string hidden(kHidden);
  // Keeps the name, separator and scheme, so "api_key=abc" becomes "api_key=[oculto]" and the
  // message still tells which field was refused. Text already masked by the first pass comes out
  // unchanged.
  text = std::regex_replace(text, kNamedValue, "$1$2$3" + hidden);
  return std::regex_replace(text, kBearer, "$1 " + hidden);
}

}  // namespace zavo::engine::detail
