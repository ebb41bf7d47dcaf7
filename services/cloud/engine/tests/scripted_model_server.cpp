#include "scripted_model_server.hpp"

#include <thread>

#include "zavo/json_http.hpp"
#include "zavo/router.hpp"

namespace zavo::engine::testing {

struct ScriptedModelServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::deque<ScriptStep> script;
  Responder responder;
  std::size_t keep = static_cast<std::size_t>(-1);
  std::size_t received = 0;
  std::vector<json> requests;
  std::vector<std::string> auth;
  bool released = false;
  bool stopping = false;
  int callers_left = 0;  // answers cut short by their caller

  void caller_left() {
    std::lock_guard lock(mutex);
    ++callers_left;
    cv.notify_all();
  }

  ScriptStep next(const http::Request& r) {
    std::unique_lock lock(mutex);
    requests.push_back(json::parse(r.body, nullptr, false));
    ++received;
    if (requests.size() > keep) requests.erase(requests.begin());
    std::string a = r.header("authorization");
    if (a.empty()) a = r.header("x-api-key");
    auth.push_back(a);
    cv.notify_all();
    if (script.empty() && responder) return responder(requests.back());
    if (script.empty()) {
      ScriptStep s;
      s.status = 500;
      s.error_body = R"({"error":{"message":"script exhausted"}})";
      return s;
    }
    ScriptStep s = script.front();
    script.pop_front();
    if (s.hold) {
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released || stopping; });
      released = false;
    }
    return s;
  }
};

namespace {

// Plays a provider that quotes the key it was sent in its error message.
std::string echo_credential(std::string body, const http::Request& r) {
  static const std::string kMark = "{credencial}";
  std::string credential = r.header("authorization");
  if (credential.empty()) credential = "x-api-key: " + r.header("x-api-key");
  for (auto at = body.find(kMark); at != std::string::npos; at = body.find(kMark, at)) {
    body.replace(at, kMark.size(), credential);
    at += credential.size();
  }
  return body;
}

}  // namespace

ScriptStep say(std::string text) {
  ScriptStep s;
  // Split in a few pieces so streaming is exercised, never inside a UTF-8
  // sequence: a provider streams whole characters.
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = std::min(text.size(), i + 7);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    s.text.push_back(text.substr(i, end - i));
    i = end;
  }
  return s;
}

ScriptStep call(std::string name, json arguments, std::string text) {
  ScriptStep s = say(std::move(text));
  s.tool_calls.push_back({"call_" + name, std::move(name), std::move(arguments)});
  return s;
}

namespace {

using Writer = http::StreamWriter;

// Ends a slow answer once the client has gone.
struct ClientLeft {};

void pause(const ScriptStep& s, Writer& w) {
  if (w.client_gone()) throw ClientLeft{};
  if (s.chunk_delay.count() > 0) std::this_thread::sleep_for(s.chunk_delay);
}

void sse(Writer& w, const json& j) { w.write("data: " + j.dump() + "\n\n"); }

void play_openai(const ScriptStep& s, Writer& w) {
  for (const auto& t : s.thinking) {
    pause(s, w);
    sse(w, {{"choices", {{{"index", 0}, {"delta", {{"reasoning_content", t}}}}}}});
  }
  for (const auto& t : s.text) {
    pause(s, w);
    sse(w, {{"choices", {{{"index", 0}, {"delta", {{"content", t}}}}}}});
  }
  int index = 0;
  for (const auto& c : s.tool_calls) {
    // Arguments arrive in two pieces, as real servers split them.
    std::string args = c.arguments.dump();
    std::string a1 = args.substr(0, args.size() / 2);
    std::string a2 = args.substr(args.size() / 2);
    sse(w, {{"choices",
             {{{"index", 0},
               {"delta",
                {{"tool_calls",
                  {{{"index", index},
                    {"id", c.id},
                    {"type", "function"},
                    {"function", {{"name", c.name}, {"arguments", a1}}}}}}}}}}}});
    sse(w, {{"choices",
             {{{"index", 0},
               {"delta",
                {{"tool_calls", {{{"index", index}, {"function", {{"arguments", a2}}}}}}}}}}}});
    ++index;
  }
  sse(w, {{"choices",
           {{{"index", 0},
             {"delta", json::object()},
             {"finish_reason", s.tool_calls.empty() ? "stop" : "tool_calls"}}}}});
  sse(w, {{"choices", json::array()},
          {"usage",
           {{"prompt_tokens", s.usage.input_tokens},
            {"completion_tokens", s.usage.output_tokens},
            {"prompt_cache_hit_tokens", s.usage.cache_hit_tokens},
            {"prompt_cache_miss_tokens", s.usage.cache_miss_tokens}}}});
  w.write("data: [DONE]\n\n");
}

void anthropic_event(Writer& w, const std::string& type, json j) {
  j["type"] = type;
  w.write("event: " + type + "\ndata: " + j.dump() + "\n\n");
}

void play_anthropic(const ScriptStep& s, Writer& w) {
  anthropic_event(w, "message_start",
                  {{"message",
                    {{"id", "msg_1"},
                     {"usage",
                      {{"input_tokens", s.usage.cache_miss_tokens},
                       {"cache_read_input_tokens", s.usage.cache_hit_tokens},
                       {"output_tokens", 1}}}}}});
  int index = 0;
  if (!s.thinking.empty()) {
    anthropic_event(
        w, "content_block_start",
        {{"index", index}, {"content_block", {{"type", "thinking"}, {"thinking", ""}}}});
    for (const auto& t : s.thinking) {
      pause(s, w);
      anthropic_event(w, "content_block_delta",
                      {{"index", index}, {"delta", {{"type", "thinking_delta"}, {"thinking", t}}}});
    }
    anthropic_event(w, "content_block_stop", {{"index", index}});
    ++index;
  }
  if (!s.text.empty()) {
    anthropic_event(w, "content_block_start",
                    {{"index", index}, {"content_block", {{"type", "text"}, {"text", ""}}}});
    for (const auto& t : s.text) {
      pause(s, w);
      anthropic_event(w, "content_block_delta",
                      {{"index", index}, {"delta", {{"type", "text_delta"}, {"text", t}}}});
    }
    anthropic_event(w, "content_block_stop", {{"index", index}});
    ++index;
  }
  for (const auto& c : s.tool_calls) {
    anthropic_event(
        w, "content_block_start",
        {{"index", index},
         {"content_block",
          {{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", json::object()}}}});
    std::string args = c.arguments.dump();
    anthropic_event(
        w, "content_block_delta",
        {{"index", index},
         {"delta", {{"type", "input_json_delta"}, {"partial_json", args.substr(0, 3)}}}});
    anthropic_event(w, "content_block_delta",
                    {{"index", index},
                     {"delta", {{"type", "input_json_delta"}, {"partial_json", args.substr(3)}}}});
    anthropic_event(w, "content_block_stop", {{"index", index}});
    ++index;
  }
  anthropic_event(w, "message_delta",
                  {{"delta", {{"stop_reason", s.tool_calls.empty() ? "end_turn" : "tool_use"}}},
                   {"usage", {{"output_tokens", s.usage.output_tokens}}}});
  anthropic_event(w, "message_stop", json::object());
}

void play_ollama(const ScriptStep& s, Writer& w) {
  auto line = [&](const json& j) { w.write(j.dump() + "\n"); };
  for (const auto& t : s.thinking) {
    pause(s, w);
    line({{"message", {{"role", "assistant"}, {"content", ""}, {"thinking", t}}}, {"done", false}});
  }
  for (const auto& t : s.text) {
    pause(s, w);
    line({{"message", {{"role", "assistant"}, {"content", t}}}, {"done", false}});
  }
  if (!s.tool_calls.empty()) {
    json calls = json::array();
    for (const auto& c : s.tool_calls) {
      calls.push_back({{"function", {{"name", c.name}, {"arguments", c.arguments}}}});
    }
    line({{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}},
          {"done", false}});
  }
  line({{"message", {{"role", "assistant"}, {"content", ""}}},
        {"done", true},
        {"done_reason", "stop"},
        {"prompt_eval_count", s.usage.input_tokens},
        {"eval_count", s.usage.output_tokens}});
}

}  // namespace

ScriptedModelServer::ScriptedModelServer(std::vector<ScriptStep> script)
    : state_(std::make_shared<State>()) {
  for (auto& s : script) state_->script.push_back(std::move(s));
  auto st = state_;
  auto streamed = [st](void (*play)(const ScriptStep&, Writer&), const char* type) {
    return [st, play, type](const http::Request& r) -> http::Reply {
      ScriptStep s = st->next(r);
      if (s.status != 200) {
        http::Response res;
        res.status = s.status;
        res.headers["Content-Type"] = "application/json";
        res.body = echo_credential(s.error_body, r);
        return res;
      }
      http::StreamResponse res;
      res.headers["Content-Type"] = type;
      res.produce = [s, play, st](Writer& w) {
        try {
          play(s, w);
        } catch (const ClientLeft&) {
          st->caller_left();
        }
      };
      return res;
    };
  };
  auto router = std::make_shared<http::Router>();
  router->add("POST", "/v1/chat/completions", streamed(&play_openai, "text/event-stream"));
  router->add("POST", "/anthropic/v1/messages", streamed(&play_anthropic, "text/event-stream"));
  router->add("POST", "/ollama/api/chat", streamed(&play_ollama, "application/x-ndjson"));
  router->add("GET", "/v1/models", [](const http::Request&) -> http::Reply {
    return http::json_response({{"data", {{{"id", "roteiro-1"}}, {{"id", "roteiro-2"}}}}});
  });
  router->add("GET", "/ollama/api/tags", [](const http::Request&) -> http::Reply {
    return http::json_response({{"models", {{{"name", "llama-roteiro:8b"}}}}});
  });
  http::ServerOptions options;
  options.max_body_bytes = std::size_t{64} << 20;  // messages with several large images
  server_ = std::make_unique<http::Server>(
      options, [router](const http::Request& r) { return router->dispatch(r); });
  server_->start();
}

ScriptedModelServer::~ScriptedModelServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->cv.notify_all();
  }
  server_->stop();
}

void ScriptedModelServer::push(ScriptStep step) {
  std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(step));
}

void ScriptedModelServer::keep_requests(std::size_t n) {
  std::lock_guard lock(state_->mutex);
  state_->keep = std::max<std::size_t>(n, 1);
}

void ScriptedModelServer::respond_with(Responder responder) {
  std::lock_guard lock(state_->mutex);
  state_->responder = std::move(responder);
}

std::string ScriptedModelServer::openai_url() const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + "/v1/chat/completions";
}
std::string ScriptedModelServer::anthropic_url() const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + "/anthropic/v1/messages";
}
std::string ScriptedModelServer::ollama_url() const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + "/ollama";
}

ModelProfile ScriptedModelServer::profile(const std::string& wire_format) const {
  ModelProfile p;
  p.id = "perfil-roteiro";
  p.label = "Roteiro";
  p.wire_format = wire_format;
  p.model = "modelo-roteiro";
  p.api_key = "chave-de-teste";
  p.base_url = wire_format == "anthropic" ? anthropic_url()
               : wire_format == "ollama"  ? ollama_url()
                                          : openai_url();
  return p;
}

std::vector<json> ScriptedModelServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t ScriptedModelServer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::vector<std::string> ScriptedModelServer::auth_headers() const {
  std::lock_guard lock(state_->mutex);
  return state_->auth;
}

void ScriptedModelServer::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->cv.notify_all();
}

bool ScriptedModelServer::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->received >= n; });
}

bool ScriptedModelServer::wait_caller_left(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->callers_left > 0; });
}

}  // namespace zavo::engine::testing
