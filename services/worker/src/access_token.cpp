/*
 * Turns what a request shows into a verdict on the worker's secret. A caller's value is pulled
 * from the Authorization header or, for a WebSocket handshake, from the offered subprotocols, and
 * both paths end in the same comparison inside AccessToken. Reading the secret out of the
 * environment is a separate step, and its result is meant for the AccessToken constructor.
 */
#include "access_token.hpp"

#include <openssl/crypto.h>

#include <cctype>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace zavo::worker {

namespace {

// 128 bits written in hex is 32 characters; anything shorter is a mistake.
constexpr std::size_t kMinimumLength = 32;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The views point into the header text held by `request` and are valid only while that stays
// unchanged. Empty items are dropped: "a, ,b" gives "a" and "b".
std::vector<std::string_view> offered_protocols(const http::Request& request) {
  std::vector<std::string_view> out;
  auto it = request.headers.find("Sec-WebSocket-Protocol");
  if (it == request.headers.end()) return out;
  std::string_view rest = it->second;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto item = trim(rest.substr(0, comma));
    if (!item.empty()) out.push_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

// The length test comes first so that the loop stays inside the nine letters of the literal.
bool is_upgrade(const http::Request& request) {
  auto upgrade = request.header("Upgrade");
  if (upgrade.size() != 9) return false;
  for (std::size_t i = 0; i < upgrade.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(upgrade[i])) != "websocket"[i]) return false;
  }
  return true;
}

}  // namespace

AccessToken::AccessToken(std::string secret) : secret_(std::move(secret)) {
  // Measures secret_, since the parameter has already been moved from.
  if (secret_.size() < kMinimumLength) throw std::invalid_argument("worker token too short");
}

std::optional<std::string> take_token_from_environment() {
  const char* value = std::getenv(kAccessTokenVariable);
  // Copied before the variable is removed, because the pointer from getenv may not outlive that.
  std::string secret = value != nullptr ? value : "";
#ifdef _WIN32
  _putenv_s(kAccessTokenVariable, "");
#else
  ::unsetenv(kAccessTokenVariable);
#endif
  if (secret.size() < kMinimumLength) return std::nullopt;
  return secret;
}

// An empty string means something unusable was shown, nullopt that nothing was; check() turns
// these into kWrong and kMissing.
std::optional<std::string> presented_token(const http::Request& request) {
  auto authorization = request.header("Authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (authorization.size() >= kScheme.size()) {
    bool bearer = true;
    for (std::size_t i = 0; i < kScheme.size() && bearer; ++i) {
      bearer = std::tolower(static_cast<unsigned char>(authorization[i])) ==
               std::tolower(static_cast<unsigned char>(kScheme[i]));
    }
    if (bearer) return std::string(trim(std::string_view(authorization).substr(kScheme.size())));
  }
  if (!authorization.empty()) return std::string();  // another scheme: a wrong secret
  if (is_upgrade(request)) {
    for (auto offered : offered_protocols(request)) {
      // substr() stops at the end of a shorter offer, which then simply compares unequal. The
      // first offer with the prefix wins.
      if (offered.substr(0, kTokenProtocolPrefix.size()) == kTokenProtocolPrefix)
        return std::string(offered.substr(kTokenProtocolPrefix.size()));
    }
  }
  return std::nullopt;
}

bool offers_protocol(const http::Request& request, std::string_view protocol) {
  for (auto offered : offered_protocols(request)) {
    if (offered == protocol) return true;
  }
  return false;
}

AccessToken::Verdict AccessToken::check(const http::Request& request) const {
  auto presented = presented_token(request);
  if (!presented || presented->empty()) return presented ? Verdict::kWrong : Verdict::kMissing;
  // The length is no secret (the host always makes the same); the bytes are.
  if (presented->size() != secret_.size()) return Verdict::kWrong;
  // Reads secret_.size() bytes from both sides, so the length test above must come first.
  return CRYPTO_memcmp(presented->data(), secret_.data(), secret_.size()) == 0 ? Verdict::kGranted
                                                                               : Verdict::kWrong;
}

}  // namespace zavo::worker
