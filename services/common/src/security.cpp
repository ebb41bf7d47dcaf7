/*
 * Decides which web origins and Host names are accepted on a request. screen() returns a ready
 * answer for a refused origin or a preflight, and nothing when the request may go on; decorate()
 * adds the headers that let a browser hand the reply to the page. Both rest on allows(), while the
 * Host check stands apart.
 */
#include "zavo/security.hpp"

#include <algorithm>

#include "zavo/json_http.hpp"

namespace zavo::http {

const std::vector<std::string>& interface_origins() {
  static const std::vector<std::string> origins{"zavo://app", "http://localhost:1420"};
  return origins;
}

OriginPolicy::OriginPolicy(std::vector<std::string> allowed_origins)
    : allowed_(std::move(allowed_origins)) {}

// A request without an Origin header passes; one that has it must equal a listed entry exactly,
// port included.
bool OriginPolicy::allows(const Request& request) const {
  auto it = request.headers.find("Origin");
  if (it == request.headers.end()) return true;
  return std::find(allowed_.begin(), allowed_.end(), it->second) != allowed_.end();
}

std::optional<Response> OriginPolicy::screen(const Request& request) const {
  if (!allows(request)) return error_response(403, "Origem não permitida.");
  bool has_origin = request.headers.count("Origin") > 0;
  if (request.method == "OPTIONS" && has_origin) {
    Response preflight;
    preflight.status = 204;
    decorate(request, preflight.headers);
    preflight.headers["Access-Control-Allow-Methods"] = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
    auto requested = request.header("Access-Control-Request-Headers");
    preflight.headers["Access-Control-Allow-Headers"] =
        requested.empty() ? "Content-Type, Authorization" : requested;
    preflight.headers["Access-Control-Max-Age"] = "600";
    return preflight;
  }
  return std::nullopt;
}

void OriginPolicy::decorate(const Request& request, Headers& headers) const {
  auto origin = request.header("Origin");
  if (origin.empty() || !allows(request)) return;
  // The origin is echoed because browsers reject "*" together with credentials; Vary then keeps
  // caches from reusing the reply for another origin.
  headers["Access-Control-Allow-Origin"] = origin;
  headers["Access-Control-Allow-Credentials"] = "true";
  // The polled lists' tag, which the interface sends back in If-None-Match.
  headers["Access-Control-Expose-Headers"] = "ETag";
  headers["Vary"] = "Origin";
}

// For port 8080, "LocalHost:8080" passes, while "localhost" without the port and a bare ":8080" do
// not.
bool host_is_loopback(const Request& request, uint16_t port) {
  auto host = request.header("Host");
  const std::string suffix = ":" + std::to_string(port);
  if (host.size() <= suffix.size() ||
      host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  auto name = host.substr(0, host.size() - suffix.size());
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

}  // namespace zavo::http
