/*
 * Talks to an Ollama server: ollama_body turns the neutral request into JSON, and chat() posts it
 * and reads an answer in which each line is a JSON object of its own. Text and thinking go to the
 * stream handler as they arrive and are also gathered in the result, next to the tool calls. The
 * line with done: true brings the stop reason and token counts, and an answer without it is
 * reported as cut.
 */
#include "http_stream.hpp"
#include "provider_errors.hpp"
#include "providers.hpp"

namespace zavo::engine::detail {

namespace {

class OllamaProvider final : public Provider {
 public:
  OllamaProvider(ModelProfile p, CallLimits limits) : p_(std::move(p)), limits_(limits) {}

  ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                  const CancelCheck& cancel) override {
    HttpCall call = streaming_post(chat_url(), headers(), ollama_body(p_, req));
    ChatResult result;
    bool done = false;
    // Captures the locals of chat() by reference, so it must not be kept beyond this call.
    auto on_line = [&](std::string_view line) {
      // With exceptions turned off, bad JSON gives a discarded value, which is no object, so blank
      // or unreadable lines are skipped.
      auto j = json::parse(line, nullptr, false);
      if (!j.is_object()) return;
      if (j.contains("error")) {
        std::string code;
        std::string message;
        // For {"error": "text"} the code stays empty, and stream_failure has only the message to
        // find the cause in.
        read_error_object(j, code, message);
        throw stream_failure(code, message);
      }
      if (j.contains("message") && j["message"].is_object()) {
        const auto& m = j["message"];
        if (m.contains("thinking") && m["thinking"].is_string()) {
          add_thinking(result, on, m["thinking"]);
        }
        if (m.contains("content") && m["content"].is_string()) add_text(result, on, m["content"]);
        if (m.contains("tool_calls") && m["tool_calls"].is_array()) {
          for (const auto& tc : m["tool_calls"]) {
            if (!tc.contains("function") || !tc["function"].is_object()) continue;
            const auto& f = tc["function"];
            ToolCall c;
            // No id is read from the wire, so one is made from the position: call_0, then call_1.
            // These ids repeat from one answer to the next.
            c.id = "call_" + std::to_string(result.tool_calls.size());
            c.name = f.value("name", "");
            if (f.contains("arguments")) {
              // Arguments may come as an object or as JSON text; only the text goes through
              // parse_arguments, which throws if it is not whole.
              c.arguments = f["arguments"].is_string()
                                ? parse_arguments(f["arguments"].get<std::string>())
                                : f["arguments"];
            }
            // Missing arguments, null or an array become {}, so whoever runs the tool can count on
            // an object.
            if (!c.arguments.is_object()) c.arguments = json::object();
            result.tool_calls.push_back(std::move(c));
          }
        }
      }
      // Checked after the message part, so text carried by the last line is kept too.
      if (j.value("done", false)) {
        done = true;
        result.stop_reason = j.value("done_reason", "stop");
        result.usage.input_tokens = j.value("prompt_eval_count", 0LL);
        result.usage.output_tokens = j.value("eval_count", 0LL);
        // No cache figure is read from this format, so the whole prompt counts as a miss: 120
        // prompt tokens give 120 misses.
        result.usage.cache_miss_tokens = result.usage.input_tokens;
      }
    };
    http_call(call, on_line, cancel, limits_);
    // The last line of a whole answer says done: true.
    if (!done) throw cut_stream("a resposta terminou sem done: true");
    return result;
  }

  std::vector<std::string> list_models() override {
    HttpCall call;
    call.method = "GET";
    call.url = root() + "/api/tags";
    call.headers = headers();
    return names_in_listing(http_call(call, {}, {}, limits_), "models", "name");
  }

 private:
  // The profile holds the server root; a full chat URL is accepted as well.
  std::string root() const {
    // Trailing slashes have to go first, or "host/api/chat/" would match neither tail.
    std::string u = trim_slash(p_.base_url);
    for (std::string_view tail : {"/api/chat", "/api"}) {
      // The size test keeps the subtraction from wrapping below zero on a short URL.
      // "host/api/chat" and "host/api" both end up as "host".
      if (u.size() >= tail.size() && u.compare(u.size() - tail.size(), tail.size(), tail) == 0) {
        u.resize(u.size() - tail.size());
      }
    }
    return u;
  }
  std::string chat_url() const { return root() + "/api/chat"; }
  std::vector<std::string> headers() const {
    return headers_with_key({"Content-Type: application/json"}, "Authorization: Bearer ",
                            p_.api_key);
  }

  ModelProfile p_;
  CallLimits limits_;
};

}  // namespace

json ollama_body(const ModelProfile& p, const ChatRequest& req) {
  json messages = json::array();
  for (const auto& m : req.messages) {
    json out{{"role", m.role}, {"content", m.text}};
    // A tool's answer is tied to its call by tool name here; no call id is sent.
    if (m.role == "tool") out["tool_name"] = m.tool_name;
    if (m.role == "user" && p.supports_vision && !m.images_b64.empty())
      out["images"] = m.images_b64;
    if (!m.tool_calls.empty()) {
      json calls = json::array();
      for (const auto& c : m.tool_calls) {
        // Arguments go out as a JSON object, not as text as in the OpenAI format.
        calls.push_back({{"function", {{"name", c.name}, {"arguments", c.arguments}}}});
      }
      out["tool_calls"] = calls;
    }
    messages.push_back(out);
  }
  json body{{"model", p.model},
            {"messages", messages},
            {"stream", true},
            {"options", {{"num_predict", req.max_tokens}}}};
  // Without a window size in the profile, num_ctx is left out and the choice stays with the
  // server.
  if (p.context_window_tokens) body["options"]["num_ctx"] = *p.context_window_tokens;
  if (!req.tools.empty()) body["tools"] = function_tools(req.tools);
  // The request's setting wins over the profile's. If neither is set, "think" is left out, which
  // differs from sending false.
  const std::optional<bool> reasoning = req.reasoning ? req.reasoning : p.reasoning_enabled;
  if (reasoning) body["think"] = *reasoning;
  return body;
}

std::unique_ptr<Provider> make_ollama(const ModelProfile& p, CallLimits limits) {
  return std::make_unique<OllamaProvider>(p, limits);
}

}  // namespace zavo::engine::detail
