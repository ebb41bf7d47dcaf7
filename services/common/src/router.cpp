/*
 * Matches a request's path segment by segment against the registered routes and runs the handler
 * of the best one. add() splits each pattern once and counts its literal segments; dispatch() and
 * pattern_of() scan the routes, and the match with more literals wins, the first registered on a
 * tie. Body limits sit in a separate map, looked up by exact method and path, not by pattern.
 */
#include "zavo/router.hpp"

#include <algorithm>

#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::http {

namespace {
// Empty segments are kept: "/a/b" gives "a" and "b", "/a/" gives "a" and "", and both "/" and ""
// give one empty segment. A trailing slash therefore makes a different path.
std::vector<std::string> split_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  if (!path.empty() && path.front() == '/') start = 1;
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The name must not be empty, so "{}" counts as a literal.
bool is_param(const std::string& segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}
}  // namespace

void Router::add(std::string method, const std::string& pattern, Handler handler) {
  auto segments = split_path(pattern);
  auto literals = static_cast<std::size_t>(
      std::count_if(segments.begin(), segments.end(), [](const auto& s) { return !is_param(s); }));
  routes_.push_back(
      {std::move(method), pattern, std::move(segments), literals, std::move(handler)});
}

// Ignores the method, unlike dispatch(), and returns an empty string when nothing matches.
std::string Router::pattern_of(std::string_view path) const {
  auto segments = split_path(path);
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      match = is_param(route.segments[i]) ? !segments[i].empty() : route.segments[i] == segments[i];
    }
    if (match && (best == nullptr || route.literals > best->literals)) best = &route;
  }
  return best != nullptr ? best->pattern : std::string();
}

// "/items/{id}" has 1 literal and "/items/new" has 2, so a request for /items/new goes to the
// second whatever the order of registration, provided its method matches too.
Reply Router::dispatch(const Request& request) const {
  auto segments = split_path(request.path);
  bool path_known = false;
  const Route* best = nullptr;
  std::map<std::string, std::string> best_params;
  for (const auto& route : routes_) {
    if (route.segments.size() != segments.size()) continue;
    std::map<std::string, std::string> params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (is_param(route.segments[i])) {
        // An empty segment never fills a parameter. Decoding comes after the split, so an encoded
        // slash stays inside the value.
        if (segments[i].empty())
          match = false;
        else
          params[route.segments[i].substr(1, route.segments[i].size() - 2)] =
              percent_decode(segments[i], false);
      } else {
        match = route.segments[i] == segments[i];
      }
    }
    if (!match) continue;
    // Set before the method check, so a known path with another method gets 405 and not 404.
    path_known = true;
    if (route.method != request.method) continue;
    if (best == nullptr || route.literals > best->literals) {
      best = &route;
      best_params = std::move(params);
    }
  }
  if (best == nullptr) {
    return path_known ? error_response(405, "Método não permitido.")
                      : error_response(404, "Rota não encontrada.");
  }
  Request routed = request;
  routed.params = std::move(best_params);
  try {
    return best->handler(routed);
  } catch (const HttpError& e) {
    return error_response(e.status(), e.what());
  } catch (const std::exception& e) {
    log::error("handler_failed",
               {{"method", request.method}, {"path", request.path}, {"error", e.what()}});
    return error_response(500, "Erro interno do serviço. Tente de novo em instantes.");
  }
}

void Router::allow_body(const std::string& method, const std::string& path, std::size_t max_bytes) {
  body_limits_[{method, path}] = max_bytes;
}

std::optional<std::size_t> Router::body_limit(std::string_view method,
                                              std::string_view path) const {
  auto it = body_limits_.find(std::pair{std::string(method), std::string(path)});
  if (it == body_limits_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zavo::http
