#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavo::cloud {

using json = nlohmann::json;

// A request as the route handlers see it, independent of the transport.
struct ApiRequest {
  std::string method;
  std::string path;                            // without the query string
  std::map<std::string, std::string> query;    // decoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string peer;  // remote address, for rate limits

  [[nodiscard]] std::string header(const std::string& lower_name) const;
  [[nodiscard]] std::string query_param(const std::string& name) const;
};

// A long-lived response body written as it is produced (server-sent events).
// The transport calls `start` once with a writer and a closer; it calls `stop`
// when the client goes away. Writers may be called from any thread.
class StreamBody {
 public:
  virtual ~StreamBody() = default;
  virtual void start(std::function<void(std::string)> write, std::function<void()> close) = 0;
  virtual void stop() = 0;
  // Written first and while nothing else is (an event-stream comment by
  // default; a stream of JSON lines answers blank lines instead).
  [[nodiscard]] virtual std::string heartbeat() const { return ": keep-alive\n\n"; }
  // True when the body is fed only by other threads' callbacks and stop() just
  // unhooks them, never waits: the transport then serves it from its event
  // loop instead of parking a thread per open stream.
  [[nodiscard]] virtual bool event_driven() const { return false; }
  // Told, in order and before stop(), how many bytes of the chunks given to
  // `write` reached the client's connection; heartbeats are not counted. A
  // body cut short by the client learns from it what the client got.
  virtual void written(std::size_t /*bytes*/) {}
};

struct ApiResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<StreamBody> stream;  // set for streamed answers

  static ApiResponse of(const json& value, int status = 200);
  static ApiResponse ok();  // {"ok": true}
  static ApiResponse bytes(std::string data, std::string content_type);
};

// Any failure a handler wants the user to read; becomes {"detail": ...}.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

using PathParams = std::map<std::string, std::string>;
using Handler = std::function<ApiResponse(const ApiRequest&, const PathParams&)>;

class Router {
 public:
  // Patterns like "/api/tasks/{id}/chat/{turn_id}"; literal segments win over
  // parameters when both match.
  void add(const std::string& method, const std::string& pattern, Handler handler);
  // Never throws: errors become {"detail": ...} answers.
  [[nodiscard]] ApiResponse dispatch(const ApiRequest& req) const;

  // Lets one route (a literal path) take bodies up to `max_bytes` instead of
  // the server's default limit.
  void allow_body(const std::string& method, const std::string& path, std::size_t max_bytes);
  [[nodiscard]] std::optional<std::size_t> body_limit(std::string_view method,
                                                      std::string_view path) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    int literal_count = 0;
    Handler handler;
  };
  std::vector<Route> routes_;
  std::map<std::pair<std::string, std::string>, std::size_t> body_limits_;
};

ApiResponse error_response(int status, const std::string& detail);

// Body helpers; they answer 400/422 with a Portuguese `detail`.
json parse_json_body(const ApiRequest& req);  // object; empty body is {}
std::string require_string(const json& body, const char* key, const char* label);
std::optional<std::string> optional_string(const json& body, const char* key);
std::optional<bool> optional_bool(const json& body, const char* key);

}  // namespace zavo::cloud
