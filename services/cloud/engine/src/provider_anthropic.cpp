/*
 * Speaks the Anthropic Messages format: anthropic_body turns a ChatRequest into the JSON body, and
 * chat posts it and rebuilds the answer from the event stream. Text and reasoning are passed on as
 * they arrive, while tool arguments and reasoning blocks are collected by content block index and
 * become part of the result only after the stream has ended properly. The kept reasoning blocks
 * return through the message history, where to_anthropic_messages puts them back ahead of the text
 * and tool calls.
 */
#include <map>

#include "http_stream.hpp"
#include "prompt_cache.hpp"
#include "provider_errors.hpp"
#include "providers.hpp"

namespace zavo::engine::detail {

namespace {

constexpr const char* kApiVersion = "anthropic-version: 2023-06-01";

// Consecutive tool results travel together in one user message.
json to_anthropic_messages(const std::vector<Message>& msgs, bool vision) {
  json out = json::array();
  for (const auto& m : msgs) {
    // System text has no place in the message list here; anthropic_body gathers it into the
    // top-level `system` field.
    if (m.role == "system") continue;
    if (m.role == "tool") {
      json block{{"type", "tool_result"}, {"tool_use_id", m.tool_call_id}, {"content", m.text}};
      // Looks at the first block of the previous message to tell a batch of results from an
      // ordinary user message. Two tool messages in a row thus become one user message with two
      // tool_result blocks, and a third is appended to the same one.
      if (!out.empty() && out.back()["role"] == "user" && out.back()["content"].is_array() &&
          !out.back()["content"].empty() && out.back()["content"][0]["type"] == "tool_result") {
        out.back()["content"].push_back(block);
      } else {
        out.push_back({{"role", "user"}, {"content", json::array({block})}});
      }
      continue;
    }
    // Reasoning blocks with their signatures come first, as they were sent.
    json content = json::array();
    for (auto& block : own_blocks(m, "anthropic")) content.push_back(std::move(block));
    if (m.role == "user" && vision) {
      for (const auto& img : m.images_b64) {
        content.push_back(
            {{"type", "image"},
             {"source", {{"type", "base64"}, {"media_type", "image/png"}, {"data", img}}}});
      }
    }
    if (!m.text.empty()) content.push_back({{"type", "text"}, {"text", m.text}});
    for (const auto& c : m.tool_calls) {
      content.push_back(
          {{"type", "tool_use"}, {"id", c.id}, {"name", c.name}, {"input", c.arguments}});
    }
    // Keeps a message from going out with no content, for instance a user message holding only
    // images when the profile has no vision.
    if (content.empty()) content.push_back({{"type", "text"}, {"text", "(vazio)"}});
    out.push_back({{"role", m.role == "assistant" ? "assistant" : "user"}, {"content", content}});
  }
  return out;
}

class AnthropicProvider final : public Provider {
 public:
  AnthropicProvider(ModelProfile p, CallLimits limits) : p_(std::move(p)), limits_(limits) {}

  ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                  const CancelCheck& cancel) override {
    HttpCall call = streaming_post(trim_slash(p_.base_url), headers(), anthropic_body(p_, req));
    ChatResult result;
    // Ordered maps keyed by block index: blocks can be told apart while their pieces arrive, and
    // the loops after the stream yield them in the order the model produced them.
    std::map<int, ToolCall> calls;
    std::map<int, std::string> args;
    // Reasoning blocks by index: with tools on, each goes back unchanged, its
    // signature included, or the API refuses the next request.
    std::map<int, json> reasoning_blocks;
    bool stopped = false;
    auto on_line = [&](std::string_view line) {
      // Drops the `event:` lines and the blank separators, as each JSON payload repeats its type.
      // The space after the colon can stay, since the parser skips it.
      if (line.rfind("data:", 0) != 0) return;
      auto j = json::parse(line.substr(5), nullptr, false);
      if (!j.is_object()) return;
      const std::string type = j.value("type", "");
      if (type == "error") {
        std::string code;
        std::string message;
        read_error_object(j, code, message);
        // An error event arrives inside a stream that already answered 2xx, so the HTTP status
        // cannot reveal it.
        throw stream_failure(code, message);
      }
      if (type == "message_start" && j.contains("message") && j["message"].contains("usage")) {
        const auto& u = j["message"]["usage"];
        // The API counts cached tokens apart from `input_tokens`, so the three are added for the
        // full prompt. With 100 plain, 900 read and 50 written to cache, input is 1050, hits 900
        // and misses 150.
        result.usage.input_tokens = u.value("input_tokens", 0LL) +
                                    u.value("cache_read_input_tokens", 0LL) +
                                    u.value("cache_creation_input_tokens", 0LL);
        result.usage.cache_hit_tokens = u.value("cache_read_input_tokens", 0LL);
        result.usage.cache_miss_tokens = result.usage.input_tokens - result.usage.cache_hit_tokens;
      } else if (type == "content_block_start") {
        const int index = j.value("index", 0);
        const auto& b = j.contains("content_block") ? j["content_block"] : json::object();
        const std::string block_type = b.value("type", "");
        if (block_type == "tool_use") {
          // The arguments start as an empty object and are filled in after the stream, once their
          // text is whole.
          calls[index] = ToolCall{b.value("id", ""), b.value("name", ""), json::object()};
        } else if (block_type == "thinking") {
          reasoning_blocks[index] = {{"type", "thinking"},
                                     {"thinking", b.value("thinking", "")},
                                     {"signature", b.value("signature", "")}};
          add_thinking(result, on, b.value("thinking", ""));
        } else if (block_type == "redacted_thinking") {
          reasoning_blocks[index] = {{"type", "redacted_thinking"}, {"data", b.value("data", "")}};
        }
      } else if (type == "content_block_delta" && j.contains("delta")) {
        const int index = j.value("index", 0);
        const auto& d = j["delta"];
        const std::string dt = d.value("type", "");
        if (dt == "text_delta") {
          add_text(result, on, d.value("text", ""));
        } else if (dt == "thinking_delta") {
          const std::string piece = d.value("thinking", "");
          // A piece for an index without an opened block is still shown as thinking but not kept.
          if (reasoning_blocks.count(index) != 0) {
            reasoning_blocks[index]["thinking"] =
                reasoning_blocks[index]["thinking"].get<std::string>() + piece;
          }
          add_thinking(result, on, piece);
        } else if (dt == "signature_delta" && reasoning_blocks.count(index) != 0) {
          reasoning_blocks[index]["signature"] =
              reasoning_blocks[index]["signature"].get<std::string>() + d.value("signature", "");
        } else if (dt == "input_json_delta") {
          // One piece is rarely valid JSON by itself, such as {"pa followed by th":"x"}, so pieces
          // are only joined here.
          args[index] += d.value("partial_json", "");
        }
      } else if (type == "message_delta") {
        if (j.contains("delta") && j["delta"].contains("stop_reason") &&
            j["delta"]["stop_reason"].is_string()) {
          result.stop_reason = j["delta"]["stop_reason"].get<std::string>();
        }
        // Replaces the count instead of adding to it, because the API reports a running total.
        if (j.contains("usage"))
          result.usage.output_tokens = j["usage"].value("output_tokens", 0LL);
      } else if (type == "message_stop") {
        stopped = true;
      }
    };
    http_call(call, on_line, cancel, limits_);
    // Must come before the calls are assembled: a connection that closes early can leave tool
    // calls that look finished, and none of them may reach the caller.
    if (!stopped) throw cut_stream("a resposta terminou sem message_stop");
    for (auto& [index, c] : calls) {
      // For a tool that got no argument pieces, `args[index]` creates an empty string, which
      // parses to {}.
      c.arguments = parse_arguments(args[index]);
      result.tool_calls.push_back(std::move(c));
    }
    for (auto& [index, block] : reasoning_blocks) {
      result.kept_blocks.push_back({"anthropic", std::move(block)});
    }
    return result;
  }

  std::vector<std::string> list_models() override {
    HttpCall call;
    call.method = "GET";
    // The configured address is that of the messages endpoint, so ".../v1/messages" becomes
    // ".../v1/models".
    call.url = replace_path_tail(p_.base_url, "/messages", "/models");
    call.headers = headers();
    return names_in_listing(http_call(call, {}, {}, limits_), "data", "id");
  }

 private:
  std::vector<std::string> headers() const {
    return headers_with_key({"Content-Type: application/json", kApiVersion},
                            "x-api-key: ", p_.api_key);
  }

  ModelProfile p_;
  CallLimits limits_;
};

}  // namespace

json anthropic_body(const ModelProfile& p, const ChatRequest& req) {
  std::string system;
  for (const auto& m : req.messages) {
    // System messages are collected from anywhere in the history and joined by a blank line: "A"
    // and "B" give "A\n\nB".
    if (m.role == "system") system += (system.empty() ? "" : "\n\n") + m.text;
  }
  json body{{"model", p.model},
            {"max_tokens", req.max_tokens},
            {"stream", true},
            {"messages", to_anthropic_messages(req.messages, p.supports_vision)}};
  if (!system.empty()) {
    body["system"] = json::array(
        {{{"type", "text"}, {"text", system}, {"cache_control", {{"type", "ephemeral"}}}}});
  }
  json tools = json::array();
  for (const auto& t : req.tools) {
    tools.push_back(
        {{"name", t.name}, {"description", t.description}, {"input_schema", t.parameters}});
  }
  if (req.web_search && p.supports_web_search) {
    // This tool runs on the provider's side and has no `input_schema`, so the cache breakpoint
    // goes on the last ordinary tool before it.
    tools.push_back({{"type", "web_search_20250305"}, {"name", "web_search"}, {"max_uses", 3}});
  }
  if (!tools.empty()) body["tools"] = tools;
  // The request's own setting wins over the profile's, so test_profile can ask for no reasoning
  // even where the profile enables it. False and unset both leave `thinking` out.
  const std::optional<bool> reasoning = req.reasoning ? req.reasoning : p.reasoning_enabled;
  if (reasoning && *reasoning) {
    const int budget = p.reasoning_budget_tokens.value_or(4096);
    body["thinking"] = {{"type", "enabled"}, {"budget_tokens", budget < 1024 ? 1024 : budget}};
    if (req.max_tokens <= budget) body["max_tokens"] = budget + req.max_tokens;
  }
  // Runs last because it counts the marks already in the finished body. The system block uses one
  // of the four allowed, leaving one for the tools and two for the messages.
  place_anthropic_breakpoints(body);
  return body;
}

std::unique_ptr<Provider> make_anthropic(const ModelProfile& p, CallLimits limits) {
  return std::make_unique<AnthropicProvider>(p, limits);
}

}  // namespace zavo::engine::detail
