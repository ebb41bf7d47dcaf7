/*
 * Talks to servers that follow OpenAI's chat completions format. openai_body builds the request,
 * with an OpenAiDialect settling the points where providers differ, and chat() reads the event
 * stream, joining tool calls that arrive in fragments. Reasoning text and extra call data are
 * saved as kept blocks in the result, and to_openai_message puts them back when that message is
 * sent again in a later request.
 */
#include <map>

#include "http_stream.hpp"
#include "openai_dialects.hpp"
#include "prompt_cache.hpp"
#include "provider_errors.hpp"
#include "providers.hpp"

namespace zavo::engine::detail {

namespace {

// Kept blocks of this wire format: the reasoning text of a reasoning model,
// and what a provider attached to its tool calls (Gemini's thought
// signatures travel in a call's `extra_content`).
constexpr const char* kReasoning = "reasoning_content";
constexpr const char* kCallExtras = "tool_call_extra_content";

// Builds one wire message. Content is plain text except for a user message with images on a vision
// model, where it becomes a list of parts.
json to_openai_message(const Message& m, bool vision, const OpenAiDialect& dialect) {
  if (m.role == "tool") {
    return json{{"role", "tool"}, {"tool_call_id", m.tool_call_id}, {"content", m.text}};
  }
  json out{{"role", m.role}};
  if (m.role == "user" && vision && !m.images_b64.empty()) {
    json parts = json::array();
    // An empty text gets no part of its own, so a message may consist of images alone.
    if (!m.text.empty()) parts.push_back({{"type", "text"}, {"text", m.text}});
    for (const auto& img : m.images_b64) {
      parts.push_back(
          {{"type", "image_url"}, {"image_url", {{"url", "data:image/png;base64," + img}}}});
    }
    out["content"] = parts;
  } else {
    out["content"] = m.text;
  }
  // Collects the extra data of all kept blocks, keyed by call id; if an id occurs twice, the later
  // block wins.
  json extras = json::object();
  for (const auto& block : own_blocks(m, "openai-compatible")) {
    if (!block.is_object()) continue;
    // Reasoning goes back only where the provider asks for it.
    if (block.contains(kReasoning) && dialect.returns_reasoning()) {
      out[kReasoning] = block[kReasoning];
    }
    if (block.contains(kCallExtras) && block[kCallExtras].is_object()) {
      extras.update(block[kCallExtras]);
    }
  }
  if (!m.tool_calls.empty()) {
    json calls = json::array();
    for (const auto& c : m.tool_calls) {
      // This format wants arguments as a string holding JSON, hence dump(); chat() undoes this
      // with parse_arguments.
      json call{{"id", c.id},
                {"type", "function"},
                {"function", {{"name", c.name}, {"arguments", c.arguments.dump()}}}};
      // Matched by id, so the id must be the same one chat() stored the extra data under.
      if (extras.contains(c.id)) call["extra_content"] = extras[c.id];
      calls.push_back(std::move(call));
    }
    out["tool_calls"] = calls;
  }
  return out;
}

class OpenAiProvider final : public Provider {
 public:
  OpenAiProvider(ModelProfile p, CallLimits limits) : p_(std::move(p)), limits_(limits) {}

  ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                  const CancelCheck& cancel) override {
    HttpCall call = streaming_post(trim_slash(p_.base_url), headers(), openai_body(p_, req));
    ChatResult result;
    // Fragments of a tool call are gathered in these three maps under the call's index, and become
    // whole calls only after the stream has ended.
    std::map<int, ToolCall> calls;
    std::map<int, std::string> args;
    std::map<int, json> extras;
    std::string reasoning;
    bool done = false;
    auto on_line = [&](std::string_view line) {
      // In an event stream only "data:" lines carry content; blank lines, comments and event names
      // are skipped.
      if (line.rfind("data:", 0) != 0) return;
      std::string_view data = line.substr(5);
      while (!data.empty() && data.front() == ' ') data.remove_prefix(1);
      // Tested before parsing because [DONE] is not JSON and would be dropped as an unreadable
      // line.
      if (data == "[DONE]") {
        done = true;
        return;
      }
      auto j = json::parse(data, nullptr, false);
      if (!j.is_object()) return;
      if (j.contains("error")) {
        std::string code;
        std::string message;
        read_error_object(j, code, message);
        throw stream_failure(code, message);
      }
      // Read before the test on choices: with include_usage, the chunk that reports usage has an
      // empty choices list and would be left at the next line.
      if (j.contains("usage") && j["usage"].is_object()) read_usage(j["usage"], result.usage);
      if (!j.contains("choices") || !j["choices"].is_array() || j["choices"].empty()) return;
      const auto& choice = j["choices"][0];
      // Read before the delta, so a closing chunk that has no delta still gives its stop reason.
      if (choice.contains("finish_reason") && choice["finish_reason"].is_string()) {
        result.stop_reason = choice["finish_reason"].get<std::string>();
      }
      if (!choice.contains("delta") || !choice["delta"].is_object()) return;
      const auto& d = choice["delta"];
      // Providers name this field differently. Whichever name it came under, the text is later
      // kept as reasoning_content.
      for (const char* key : {"reasoning_content", "reasoning"}) {
        if (d.contains(key) && d[key].is_string()) {
          reasoning += d[key].get<std::string>();
          add_thinking(result, on, d[key]);
        }
      }
      if (d.contains("content") && d["content"].is_string()) add_text(result, on, d["content"]);
      if (d.contains("tool_calls") && d["tool_calls"].is_array()) {
        for (const auto& tc : d["tool_calls"]) {
          // A fragment without an index belongs to call 0.
          const int index = tc.value("index", 0);
          auto& call_slot = calls[index];
          if (tc.contains("id") && tc["id"].is_string()) call_slot.id = tc["id"].get<std::string>();
          if (tc.contains("extra_content") && tc["extra_content"].is_object()) {
            extras[index] = tc["extra_content"];
          }
          if (tc.contains("function") && tc["function"].is_object()) {
            const auto& f = tc["function"];
            if (f.contains("name") && f["name"].is_string()) {
              // Name and arguments grow by appending, while an id replaces the one before. Two
              // fragments {"pa and th":"a"} for index 0 join into {"path":"a"}.
              call_slot.name += f["name"].get<std::string>();
            }
            if (f.contains("arguments") && f["arguments"].is_string()) {
              args[index] += f["arguments"].get<std::string>();
            }
          }
        }
      }
    };
    http_call(call, on_line, cancel, limits_);
    // A stream ends with [DONE]; its last choice names why it finished.
    if (!done && result.stop_reason.empty()) {
      throw cut_stream("a resposta terminou sem finish_reason nem [DONE]");
    }
    json call_extras = json::object();
    // std::map walks the indexes in ascending order, so calls come out in the provider's numbering
    // even if their fragments were mixed.
    for (auto& [index, c] : calls) {
      // Parsed only now because half of a JSON text would throw. A call that never sent arguments
      // gets an empty text here, which parses to {}.
      c.arguments = parse_arguments(args[index]);
      // Has to come before the next line, which files the extra data under this id.
      if (c.id.empty()) c.id = "call_" + std::to_string(index);
      if (extras.count(index) != 0) call_extras[c.id] = extras[index];
      result.tool_calls.push_back(std::move(c));
    }
    // The tag must equal the one to_openai_message passes to own_blocks, or the block is not found
    // when the message is sent again.
    if (!reasoning.empty()) {
      result.kept_blocks.push_back({"openai-compatible", {{kReasoning, reasoning}}});
    }
    if (!call_extras.empty()) {
      result.kept_blocks.push_back({"openai-compatible", {{kCallExtras, call_extras}}});
    }
    return result;
  }

  std::vector<std::string> list_models() override {
    HttpCall call;
    call.method = "GET";
    // The profile holds the full chat URL, so the models address is made by swapping its tail.
    call.url = replace_path_tail(p_.base_url, "/chat/completions", "/models");
    call.headers = headers();
    return names_in_listing(http_call(call, {}, {}, limits_), "data", "id");
  }

 private:
  std::vector<std::string> headers() const {
    return headers_with_key({"Content-Type: application/json", "Accept: text/event-stream"},
                            "Authorization: Bearer ", p_.api_key);
  }

  // Each report overwrites the token counts and does not add to them, so a provider that repeats
  // its running usage in several chunks is not counted twice.
  static void read_usage(const json& u, Usage& out) {
    auto num = [&](const char* key) -> long long {
      return u.contains(key) && u[key].is_number() ? u[key].get<long long>() : 0;
    };
    out.input_tokens = num("prompt_tokens");
    out.output_tokens = num("completion_tokens");
    // Some providers give hits and misses directly. Others give only the cached part, and the
    // misses are the rest: 1000 prompt tokens with 800 cached leave 200. With neither, the cache
    // counts stay as they were.
    if (u.contains("prompt_cache_hit_tokens")) {
      out.cache_hit_tokens = num("prompt_cache_hit_tokens");
      out.cache_miss_tokens = num("prompt_cache_miss_tokens");
    } else if (u.contains("prompt_tokens_details") && u["prompt_tokens_details"].is_object()) {
      const auto& d = u["prompt_tokens_details"];
      out.cache_hit_tokens = d.value("cached_tokens", 0LL);
      out.cache_miss_tokens = out.input_tokens - out.cache_hit_tokens;
    }
  }

  ModelProfile p_;
  CallLimits limits_;
};

}  // namespace

json openai_body(const ModelProfile& p, const ChatRequest& req) {
  // Chosen from the address and model name; it decides which reasoning text goes back, what the
  // token limit field is called and how reasoning is switched.
  const OpenAiDialect dialect = openai_dialect(p.base_url, p.model);
  json messages = json::array();
  for (const auto& m : req.messages) {
    messages.push_back(to_openai_message(m, p.supports_vision, dialect));
  }
  // The cache marker goes on the system prompt, the part that repeats.
  if (p.supports_prompt_cache && !messages.empty() && messages[0]["role"] == "system") {
    messages[0]["content"] = json::array({{{"type", "text"},
                                           {"text", messages[0]["content"]},
                                           {"cache_control", {{"type", "ephemeral"}}}}});
  }
  // Runs after the system prompt has become a list of parts, so the function called here must
  // accept content in both forms, list and string.
  if (p.supports_prompt_cache) place_openai_cache_markers(messages);
  // chat() reads nothing but a stream, so "stream" must stay true, and include_usage asks for the
  // chunk that fills in the token counts.
  json body{{"model", p.model},
            {"messages", messages},
            {"stream", true},
            {"stream_options", {{"include_usage", true}}},
            {dialect.max_tokens_field(), req.max_tokens}};
  if (!req.tools.empty()) body["tools"] = function_tools(req.tools);
  // The request's choice wins over the profile's. When neither is set, the dialect receives an
  // empty value, not false.
  const std::optional<bool> reasoning = req.reasoning ? req.reasoning : p.reasoning_enabled;
  dialect.add_reasoning_control(body, reasoning, p.reasoning_budget_tokens);
  return body;
}

std::unique_ptr<Provider> make_openai(const ModelProfile& p, CallLimits limits) {
  return std::make_unique<OpenAiProvider>(p, limits);
}

}  // namespace zavo::engine::detail
