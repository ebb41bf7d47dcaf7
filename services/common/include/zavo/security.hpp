// Browser-facing guards: CORS for a fixed list of origins and a Host-header
// check against DNS rebinding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zavo/http.hpp"

namespace zavo::http {

// The interface's origins, the only pages the services answer: the desktop
// host's own scheme and the development server.
const std::vector<std::string>& interface_origins();

class OriginPolicy {
 public:
  explicit OriginPolicy(std::vector<std::string> allowed_origins);

  // Requests without Origin (non-browser callers) are allowed.
  bool allows(const Request& request) const;

  // Answer to send instead of routing: 403 for a foreign origin, 204 for an
  // allowed preflight. nullopt means "route it".
  std::optional<Response> screen(const Request& request) const;

  // Adds the CORS headers to a reply for an allowed origin; never a wildcard.
  void decorate(const Request& request, Headers& headers) const;

 private:
  std::vector<std::string> allowed_;
};

// True when Host names the loopback address (127.0.0.1, localhost, [::1]) with
// exactly `port`.
bool host_is_loopback(const Request& request, uint16_t port);

}  // namespace zavo::http
