/*
 * Matches requests to handlers and turns their results and failures into JSON answers, apart from
 * any transport. Routes are stored as lists of path segments; dispatch splits the request path the
 * same way, picks one route and runs its handler. Handlers read bodies through the helpers at the
 * end, whose ApiError exceptions travel back to dispatch and become the answer. Routes and limits
 * have no lock, so registration has to finish before other threads dispatch.
 */
#include "api/api.hpp"

#include <algorithm>
#include <sstream>

#include "zavo/log.hpp"

namespace zavo::cloud {

std::string ApiRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::string ApiRequest::query_param(const std::string& name) const {
  auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

ApiResponse ApiResponse::of(const json& value, int status) {
  ApiResponse r;
  r.status = status;
  // Invalid UTF-8 in a string is replaced instead of making dump throw, so text from outside
  // cannot break an answer here.
  r.body = value.dump(-1, ' ', false, json::error_handler_t::replace);
  return r;
}

ApiResponse ApiResponse::ok() { return of(json{{"ok", true}}); }

ApiResponse ApiResponse::bytes(std::string data, std::string content_type) {
  ApiResponse r;
  r.body = std::move(data);
  r.content_type = std::move(content_type);
  return r;
}

ApiResponse error_response(int status, const std::string& detail) {
  return ApiResponse::of(json{{"detail", detail}}, status);
}

namespace {

std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::stringstream ss(path);
  std::string seg;
  while (std::getline(ss, seg, '/')) {
    // Empty segments are dropped: "/api//tasks/" and "/api/tasks" both give "api" and "tasks".
    if (!seg.empty()) out.push_back(seg);
  }
  return out;
}

// The size check requires a name between the braces, so "{}" counts as a literal.
bool is_param(const std::string& seg) {
  return seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
}

}  // namespace

void Router::add(const std::string& method, const std::string& pattern, Handler handler) {
  Route r{method, split_path(pattern), 0, std::move(handler)};
  // For "/api/tasks/{id}/chat" this is 3; dispatch uses it to rank routes that match the same
  // path.
  r.literal_count = static_cast<int>(
      std::count_if(r.segments.begin(), r.segments.end(), [](auto& s) { return !is_param(s); }));
  routes_.push_back(std::move(r));
}

ApiResponse Router::dispatch(const ApiRequest& req) const {
  auto segments = split_path(req.path);
  const Route* best = nullptr;
  PathParams best_params;
  bool path_matched = false;
  for (const Route& r : routes_) {
    if (r.segments.size() != segments.size()) continue;
    PathParams params;
    bool match = true;
    for (std::size_t i = 0; i < segments.size() && match; ++i) {
      if (is_param(r.segments[i])) {
        params[r.segments[i].substr(1, r.segments[i].size() - 2)] = segments[i];
      } else {
        match = r.segments[i] == segments[i];
      }
    }
    if (!match) continue;
    // Set before the method is compared, which is how a known path with the wrong method gets 405
    // and an unknown path 404.
    path_matched = true;
    if (r.method != req.method) continue;
    // The route with more literals wins: for "/api/tasks/export", a pattern with those 3 literals
    // beats "/api/tasks/{id}" with 2. On a tie the route added first stays, because the comparison
    // is strict.
    if (best == nullptr || r.literal_count > best->literal_count) {
      best = &r;
      best_params = std::move(params);
    }
  }
  if (best == nullptr) {
    return path_matched ? error_response(405, "Método não permitido.")
                        : error_response(404, "Recurso não encontrado.");
  }
  try {
    return best->handler(req, best_params);
  } catch (const ApiError& e) {
    return error_response(e.status(), e.what());
  } catch (const std::exception& e) {
    // The exception text goes to the log, and the client gets a general message in its place.
    log::error("request_failed", {{"method", req.method}, {"path", req.path}, {"error", e.what()}});
    return error_response(500, "Erro interno do servidor. Tente de novo em instantes.");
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

json parse_json_body(const ApiRequest& req) {
  // all_of is true for an empty body, so empty and blank bodies both become {}.
  if (std::all_of(req.body.begin(), req.body.end(),
                  [](unsigned char c) { return std::isspace(c); })) {
    return json::object();
  }
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "Corpo da requisição não é um JSON válido.");
  if (!body.is_object()) throw ApiError(422, "O corpo da requisição deve ser um objeto JSON.");
  return body;
}

std::string require_string(const json& body, const char* key, const char* label) {
  auto it = body.find(key);
  // An empty string passes; callers that need content must check for it themselves.
  if (it == body.end() || !it->is_string()) {
    throw ApiError(422, std::string("Campo obrigatório ausente ou inválido: ") + label + ".");
  }
  return it->get<std::string>();
}

std::optional<std::string> optional_string(const json& body, const char* key) {
  auto it = body.find(key);
  // An absent key and an explicit null mean the same, while a value of another type is refused
  // with 422.
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ApiError(422, std::string("Campo inválido: ") + key + ".");
  return it->get<std::string>();
}

std::optional<bool> optional_bool(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) throw ApiError(422, std::string("Campo inválido: ") + key + ".");
  return it->get<bool>();
}

}  // namespace zavo::cloud
