// The worker's one local credential. Loopback is open to every process of the
// machine, also those of other users, so nothing may be served to a caller
// that cannot show the secret the desktop program made for this run and
// handed to the worker (in its environment) and to its own page (through the
// bridge).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zavo/http.hpp"

namespace zavo::worker {

// The environment variable that carries the secret to the worker.
inline constexpr const char* kAccessTokenVariable = "ZAVO_WORKER_TOKEN";
// A browser cannot set headers on a WebSocket: it offers the secret as a
// subprotocol "zavo-token.<secret>" beside kTerminalProtocol, which the
// worker then chooses.
inline constexpr std::string_view kTokenProtocolPrefix = "zavo-token.";
inline constexpr const char* kTerminalProtocol = "zavo-terminal";

class AccessToken {
 public:
  enum class Verdict { kGranted, kMissing, kWrong };

  // Throws std::invalid_argument for a secret too short to be one.
  explicit AccessToken(std::string secret);

  // `Authorization: Bearer <secret>`, or for a WebSocket handshake the
  // subprotocol offer. Compared in constant time.
  Verdict check(const http::Request& request) const;

 private:
  std::string secret_;
};

// Reads the secret from the environment and removes it there, so that the
// shells and programs the worker starts do not inherit it; nullopt when it is
// absent or too short.
std::optional<std::string> take_token_from_environment();

// The presented secret, if any: Bearer header first, else the subprotocol.
std::optional<std::string> presented_token(const http::Request& request);

// True when the client offered `protocol` in Sec-WebSocket-Protocol.
bool offers_protocol(const http::Request& request, std::string_view protocol);

}  // namespace zavo::worker
