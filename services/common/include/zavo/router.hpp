// Method + path routing with `{name}` segments ("/api/tasks/{id}/events").
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zavo/http.hpp"

namespace zavo::http {

class Router {
 public:
  void add(std::string method, const std::string& pattern, Handler handler);

  // Routes a request and never throws: 404 for an unknown path, 405 for a
  // known path with another method, a thrown HttpError as its status and
  // anything else as a logged 500 (all as JSON errors), so that the caller
  // still decorates every answer. When a path fits several patterns, the one
  // with more literal segments wins ("/api/tasks/buscar" over "/api/tasks/{id}").
  Reply dispatch(const Request& request) const;

  // The pattern ("/api/tasks/{id}") that a path fits, whatever the method,
  // or "" for none: a label of bounded variety for per-route figures.
  [[nodiscard]] std::string pattern_of(std::string_view path) const;

  // Lets one route (a literal path) take bodies up to `max_bytes` instead of
  // the server's default limit; for ServerOptions::body_limit.
  void allow_body(const std::string& method, const std::string& path, std::size_t max_bytes);
  std::optional<std::size_t> body_limit(std::string_view method, std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    std::size_t literals = 0;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::map<std::pair<std::string, std::string>, std::size_t, std::less<>> body_limits_;
};

}  // namespace zavo::http
