/*
 * Runs a local HTTP server that plays scripted model answers in three stream formats: chat
 * completions, Anthropic messages and Ollama. A request goes through the router to State::next(),
 * which records it, checks it against the rules of the provider its host or path names, and picks
 * the step to play; a play_ function then writes that step as a stream. Marks issued with one
 * answer are stored so the next request can be checked for them. All handlers and the public
 * methods share one State under its mutex, and the tests wait on its condition variable.
 */
#include "scripted_model_server.hpp"

#include <optional>
#include <set>
#include <thread>

#include "zavo/json_http.hpp"
#include "zavo/router.hpp"

namespace zavo::engine::testing {

// A step with the marks its stream carries.
struct Played {
  ScriptStep step;
  std::string signature;  // anthropic thinking signature
  std::string thought;    // prefix of gemini thought signatures
};

// Held by shared_ptr from both the server object and the route handlers, so it lives as long as
// any of them. Handler threads and the test thread both touch it, hence the mutex around the
// fields.
struct ScriptedModelServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::deque<ScriptStep> script;
  Responder responder;
  // The largest size_t, so nothing is dropped until keep_requests() sets a limit.
  std::size_t keep = static_cast<std::size_t>(-1);
  std::size_t received = 0;
  // Shares its indexes with arrivals: both grow and are trimmed together. auth and refusals are
  // not trimmed, so after a drop their positions no longer match.
  std::vector<json> requests;
  std::vector<std::string> auth;
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::vector<std::string> refusals;
  // Numbers the answers that went through remember(), which makes each one's signatures distinct.
  int issued = 0;
  // What the answers carried that the provider wants back unchanged.
  std::map<std::string, std::string> signatures;      // anthropic: signature -> thinking
  // Only the keys are looked up; refuse() asks whether the data was ever issued.
  std::map<std::string, std::string> redacted;        // anthropic: data issued
  std::map<std::string, std::string> reasoning_of;    // deepseek: tool call id -> reasoning
  std::map<std::string, std::string> thought_sig_of;  // gemini: tool call id -> signature
  bool released = false;
  bool stopping = false;
  int callers_left = 0;  // answers cut short by their caller

  // Takes the mutex itself, so it must be called while streaming, after next() has returned and
  // let go of it.
  void caller_left() {
    std::lock_guard lock(mutex);
    ++callers_left;
    cv.notify_all();
  }

  // The step to play, or a refusal of the request (status 400 and the
  // provider's own words) when it breaks the provider's rules.
  Played next(const http::Request& r) {
    std::unique_lock lock(mutex);
    // With exceptions turned off, a body that is not JSON becomes a discarded value. It is still
    // recorded, and refuse() lets it pass because it is not an object.
    const json body = json::parse(r.body, nullptr, false);
    requests.push_back(body);
    arrivals.push_back(std::chrono::steady_clock::now());
    ++received;
    // Drops one entry per arrival, enough to hold the limit when the limit was set before the
    // first request. received goes on counting what was dropped.
    if (requests.size() > keep) {
      requests.erase(requests.begin());
      arrivals.erase(arrivals.begin());
    }
    std::string a = r.header("authorization");
    // The bearer style header wins; x-api-key is the fallback. A request with neither records an
    // empty string, so auth still has one entry per request.
    if (a.empty()) a = r.header("x-api-key");
    auth.push_back(a);
    // Wakes wait_requests() before any hold below, so a test can see a request arrive while its
    // answer is still being held.
    cv.notify_all();
    // Checked before the script is touched: a refused request uses up no step, and the corrected
    // request that follows gets the step this one would have had.
    if (auto refusal = refuse(provider_of(r), body)) {
      refusals.push_back(*refusal);
      ScriptStep s;
      s.status = 400;
      s.error_body = *refusal;
      return {s, {}, {}};
    }
    // The script comes first and the responder only answers once it is empty. The responder runs
    // with the mutex held, so it must not call the server's own locking methods, or it would
    // deadlock.
    if (script.empty() && responder) return remember(provider_of(r), responder(body));
    if (script.empty()) {
      ScriptStep s;
      s.status = 500;
      s.error_body = R"({"error":{"message":"script exhausted"}})";
      return {s, {}, {}};
    }
    ScriptStep s = script.front();
    script.pop_front();
    // The marks are stored before any hold, as waiting gives up the mutex and other requests may
    // be checked in the meantime.
    const Played played = remember(provider_of(r), s);
    if (s.hold) {
      // Waiting frees the mutex, so other requests are served meanwhile. The wait ends after 20
      // seconds at the latest, which keeps a forgotten release() from hanging the test run.
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released || stopping; });
      // One release() lets one held answer go: if two are waiting, both wake, the first clears the
      // flag and the second goes back to waiting.
      released = false;
    }
    return played;
  }

  // "deepseek", "openai", ... from the host the request was sent to;
  // "anthropic" for the anthropic path; empty for a plain loopback address.
  static std::string provider_of(const http::Request& r) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (r.path.rfind("/anthropic/", 0) == 0) return "anthropic";
    std::string host = r.header("host");
    // Cuts the port off. Without a colon find() gives npos and substr keeps the whole host.
    host = host.substr(0, host.find(':'));
    static const std::map<std::string, std::string> kHosts{
        {"api.deepseek.com.localhost", "deepseek"},
        {"api.z.ai.localhost", "glm"},
        {"generativelanguage.googleapis.com.localhost", "gemini"},
        {"api.openai.com.localhost", "openai"},
        {"dashscope-intl.aliyuncs.com.localhost", "qwen"}};
    auto it = kHosts.find(host);
    // An unlisted host gives an empty name, for which refuse() has no rules, so plain loopback
    // profiles are never refused.
    return it == kHosts.end() ? std::string() : it->second;
  }

  // Marks what this answer will carry, so that the next request can be
  // checked for it. The marks are what the stream sends.
  Played remember(const std::string& provider, const ScriptStep& s) {
    const std::string n = std::to_string(++issued);
    std::string thinking;
    // The pieces are stored joined, since the client returns one text: pieces "ab" and "c" must
    // come back as "abc".
    for (const auto& t : s.thinking) thinking += t;
    if (provider == "anthropic") {
      if (!thinking.empty()) signatures["EqQBCgIYAhIM" + n] = thinking;
      if (!s.redacted_thinking.empty()) redacted[s.redacted_thinking] = n;
    } else if (provider == "deepseek" && !thinking.empty()) {
      // Only turns with both reasoning and tool calls are noted, so nothing is demanded later for
      // a plain text answer. A reused call id overwrites the earlier entry.
      for (const auto& c : s.tool_calls) reasoning_of[c.id] = thinking;
    } else if (provider == "gemini") {
      // Must stay equal to what play_openai() sends, which is Played::thought followed by the call
      // id. For answer 3 and call leitura_2 both end in "3leitura_2".
      for (const auto& c : s.tool_calls) thought_sig_of[c.id] = "CiQB" + n + c.id;
    }
    return {s, "EqQBCgIYAhIM" + n, provider == "gemini" ? "CiQB" + n : std::string()};
  }

  static std::string refusal(const std::string& type, const std::string& message) {
    return json{{"error", {{"type", type}, {"message", message}}}}.dump();
  }

  // Called by next() with the mutex held; it reads the mark maps without locking.
  std::optional<std::string> refuse(const std::string& provider, const json& body) const;
};

// The documented refusals, each from the provider's own API reference.
std::optional<std::string> ScriptedModelServer::State::refuse(const std::string& provider,
                                                              const json& body) const {
  if (!body.is_object()) return std::nullopt;
  const json messages = body.value("messages", json::array());
  if (provider == "anthropic") {
    // https://docs.anthropic.com/en/docs/build-with-claude/extended-thinking
    // ("Preserving thinking blocks"): with thinking on, the last assistant
    // turn of a tool loop starts with its thinking block, returned unchanged.
    const bool thinking_on =
        body.contains("thinking") && body["thinking"].value("type", "") == "enabled";
    // Every returned thinking block is checked, in all assistant turns and even when thinking is
    // now off. Content given as a plain string has no blocks and is skipped.
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const auto& m = messages[i];
      if (m.value("role", "") != "assistant" || !m["content"].is_array()) continue;
      for (std::size_t b = 0; b < m["content"].size(); ++b) {
        const auto& block = m["content"][b];
        const std::string type = block.value("type", "");
        if (type == "thinking") {
          auto it = signatures.find(block.value("signature", ""));
          // An unknown signature and a known one with altered text are refused alike, so the
          // client has to return both fields exactly as streamed.
          if (it == signatures.end() || it->second != block.value("thinking", "")) {
            return refusal("invalid_request_error",
                           "messages." + std::to_string(i) + ".content." + std::to_string(b) +
                               ": Invalid `signature` in `thinking` block");
          }
        } else if (type == "redacted_thinking" && redacted.count(block.value("data", "")) == 0) {
          return refusal("invalid_request_error",
                         "messages." + std::to_string(i) + ".content." + std::to_string(b) +
                             ": Invalid `data` in `redacted_thinking` block");
        }
      }
    }
    if (thinking_on) {
      // Counts down with an unsigned index: the test compares before decrementing, so the body
      // sees size - 1 down to 0, and an empty list never enters.
      for (std::size_t i = messages.size(); i-- > 0;) {
        const auto& m = messages[i];
        if (m.value("role", "") != "assistant") continue;
        bool uses_tools = false;
        for (const auto& block : m.value("content", json::array())) {
          uses_tools = uses_tools || block.value("type", "") == "tool_use";
        }
        const std::string first = m["content"].is_array() && !m["content"].empty()
                                      ? m["content"][0].value("type", "")
                                      : "";
        // With thinking on, content [text, tool_use] is refused because its first block is "text",
        // while [thinking, text, tool_use] passes. A turn that calls no tools may start with
        // anything.
        if (uses_tools && first != "thinking" && first != "redacted_thinking") {
          return refusal("invalid_request_error",
                         "messages." + std::to_string(i) +
                             ".content.0.type: Expected `thinking` or `redacted_thinking`, but "
                             "found `" +
                             first +
                             "`. When `thinking` is enabled, a final `assistant` message must "
                             "start with a thinking block (preceeding the lastmost set of "
                             "`tool_use` and `tool_result` blocks).");
        }
        // Only the newest assistant turn must start with thinking; older ones are left alone
        // whatever their first block is.
        break;
      }
    }
    return std::nullopt;
  }
  if (provider == "deepseek") {
    // https://api-docs.deepseek.com/guides/thinking_mode ("Tool Calls"): the
    // reasoning_content of a turn that called tools goes back in every later
    // request, or the API answers 400.
    const bool thinking_off =
        body.contains("thinking") && body["thinking"].value("type", "") == "disabled";
    // Thinking counts as on unless it is explicitly disabled, so a request that leaves the field
    // out is still held to the rule.
    if (thinking_off) return std::nullopt;
    for (const auto& m : messages) {
      if (m.value("role", "") != "assistant" || !m.contains("tool_calls")) continue;
      for (const auto& c : m["tool_calls"]) {
        auto it = reasoning_of.find(c.value("id", ""));
        // Call ids this server gave no reasoning for are passed over. An absent reasoning_content
        // reads as null, which differs from the stored string and is refused just like changed
        // text.
        if (it != reasoning_of.end() && m.value("reasoning_content", json()) != it->second) {
          return refusal("invalid_request_error",
                         "The `reasoning_content` in the thinking mode must be passed back to "
                         "the API.");
        }
      }
    }
    return std::nullopt;
  }
  if (provider == "openai") {
    // https://platform.openai.com/docs/api-reference/chat/create: fields of
    // other providers are refused, and reasoning_effort is for reasoning
    // models only.
    for (const char* unknown : {"thinking", "enable_thinking", "thinking_budget"}) {
      if (body.contains(unknown)) {
        return refusal("invalid_request_error",
                       std::string("Unrecognized request argument supplied: ") + unknown);
      }
    }
    const std::string model = body.value("model", "");
    // "gpt-5" as a prefix, or an "o" followed by a digit: "o3-mini" counts as a reasoning model,
    // "gpt-4o" does not because its "o" is not first.
    const bool reasoning_model =
        model.rfind("gpt-5", 0) == 0 || (model.size() > 1 && model[0] == 'o' && isdigit(model[1]));
    if (body.contains("reasoning_effort") && !reasoning_model) {
      return refusal("invalid_request_error",
                     "Unsupported parameter: 'reasoning_effort' is not supported with this model.");
    }
    return std::nullopt;
  }
  if (provider == "gemini") {
    // https://ai.google.dev/gemini-api/docs/openai (Thinking) and
    // https://ai.google.dev/gemini-api/docs/thought-signatures: the effort
    // levels it knows, and each function call's thought signature returned
    // in its extra_content.
    if (body.contains("reasoning_effort")) {
      static const std::set<std::string> kLevels{"none", "low", "medium", "high"};
      const json& e = body["reasoning_effort"];
      // The type is tested first, as get<std::string>() would throw on a number or null.
      if (!e.is_string() || kLevels.count(e.get<std::string>()) == 0) {
        return refusal("INVALID_ARGUMENT", "Invalid reasoning_effort: " + e.dump() +
                                               ". Valid values are: high, low, medium, none");
      }
    }
    for (const auto& m : messages) {
      for (const auto& c : m.value("tool_calls", json::array())) {
        auto it = thought_sig_of.find(c.value("id", ""));
        // Calls whose id was not issued here, such as history from another provider, need no
        // signature.
        if (it == thought_sig_of.end()) continue;
        // Any level absent on the way down ends in null, which never equals the stored string, so
        // leaving out extra_content is refused in the same way as a wrong signature.
        const json sig = c.contains("extra_content") ? c["extra_content"]
                                                           .value("google", json::object())
                                                           .value("thought_signature", json())
                                                     : json();
        if (sig != it->second) {
          return refusal("INVALID_ARGUMENT",
                         "Function call is missing a thought_signature in functionCall parts.");
        }
      }
    }
    return std::nullopt;
  }
  if (provider == "glm") {
    // https://docs.z.ai/guides/capabilities/thinking-mode: thinking.type is
    // enabled or disabled.
    if (body.contains("thinking")) {
      const std::string t = body["thinking"].value("type", "");
      // An object without a type reads as the empty string and is refused too; leaving out
      // thinking altogether is accepted.
      if (t != "enabled" && t != "disabled") {
        return refusal("1214", "thinking.type must be enabled or disabled");
      }
    }
    return std::nullopt;
  }
  if (provider == "qwen") {
    // https://www.alibabacloud.com/help/en/model-studio/deep-thinking:
    // enable_thinking is a boolean; `thinking` is not a parameter of its own.
    if (body.contains("enable_thinking") && !body["enable_thinking"].is_boolean()) {
      return refusal("invalid_request_error", "enable_thinking must be a boolean");
    }
  }
  // Reached by qwen requests that pass and by requests with no recognised provider.
  return std::nullopt;
}

namespace {

// Plays a provider that quotes the key it was sent in its error message.
std::string echo_credential(std::string body, const http::Request& r) {
  static const std::string kMark = "{credencial}";
  std::string credential = r.header("authorization");
  if (credential.empty()) credential = "x-api-key: " + r.header("x-api-key");
  for (auto at = body.find(kMark); at != std::string::npos; at = body.find(kMark, at)) {
    body.replace(at, kMark.size(), credential);
    // Steps past the inserted text, so a credential that itself contained the mark would not be
    // expanded again without end.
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
    // Seven bytes, then on past continuation bytes (10xxxxxx). In "abcdefç" the cut at 7 would
    // fall inside the two-byte "ç", so the piece ends at 8. Empty text gives no pieces at all.
    std::size_t end = std::min(text.size(), i + 7);
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    s.text.push_back(text.substr(i, end - i));
    i = end;
  }
  return s;
}

ScriptStep call(std::string name, json arguments, std::string text) {
  ScriptStep s = say(std::move(text));
  // The braces are evaluated left to right, so the id is built from name before name is moved. Two
  // calls to one tool get the same id unless the caller replaces it, as ReadingModel does.
  s.tool_calls.push_back({"call_" + name, std::move(name), std::move(arguments)});
  return s;
}

namespace {

using Writer = http::StreamWriter;

// Ends a slow answer once the client has gone.
struct ClientLeft {};

// Called before each thinking or text piece. Looking for a departed client here is what stops a
// long, slow answer early; the exception unwinds the player up to the handler, which counts it.
void pause(const ScriptStep& s, Writer& w) {
  if (w.client_gone()) throw ClientLeft{};
  if (s.chunk_delay.count() > 0) std::this_thread::sleep_for(s.chunk_delay);
}

void sse(Writer& w, const json& j) { w.write("data: " + j.dump() + "\n\n"); }

// Ends a stream short of its terminator, as a dropped connection does.
struct CutShort {};

// The chat completions stream as https://platform.openai.com/docs/api-reference/chat-streaming
// shows it: deltas, a last choice with finish_reason, a usage-only chunk
// (stream_options.include_usage), then [DONE]. DeepSeek streams its
// reasoning as `reasoning_content` deltas before the answer
// (https://api-docs.deepseek.com/guides/thinking_mode); Gemini puts each
// call's thought signature in `extra_content.google.thought_signature`
// (https://ai.google.dev/gemini-api/docs/thought-signatures).
void play_openai(const Played& p, Writer& w) {
  const ScriptStep& s = p.step;
  for (const auto& t : s.thinking) {
    pause(s, w);
    sse(w,
        {{"choices",
          {{{"index", 0},
            {"delta", {{"role", "assistant"}, {"content", nullptr}, {"reasoning_content", t}}}}}}});
  }
  for (const auto& t : s.text) {
    pause(s, w);
    sse(w, {{"choices", {{{"index", 0}, {"delta", {{"content", t}}}}}}});
  }
  int index = 0;
  for (const auto& c : s.tool_calls) {
    // Arguments arrive in two pieces, as real servers split them.
    std::string args = c.arguments.dump();
    // Half the bytes each: {"path":"a"} has 12, so the client gets {"path and then ":"a"}. Neither
    // half parses by itself.
    std::string a1 = args.substr(0, args.size() / 2);
    std::string a2 = args.substr(args.size() / 2);
    json first{{"index", index},
               {"id", c.id},
               {"type", "function"},
               {"function", {{"name", c.name}, {"arguments", a1}}}};
    // Set for gemini only, since remember() leaves the prefix empty for the others.
    if (!p.thought.empty()) {
      first["extra_content"] = {{"google", {{"thought_signature", p.thought + c.id}}}};
    }
    sse(w, {{"choices", {{{"index", 0}, {"delta", {{"tool_calls", {first}}}}}}}});
    // Leaves the client with a call whose arguments stop halfway. The cut sits inside the loop, so
    // a step without tool calls is not cut by it.
    if (s.cut == Cut::mid_tool_call) throw CutShort{};
    // The second piece carries only the index, so a client must join pieces by index rather than
    // by id.
    sse(w, {{"choices",
             {{{"index", 0},
               {"delta",
                {{"tool_calls", {{{"index", index}, {"function", {{"arguments", a2}}}}}}}}}}}});
    ++index;
  }
  // Here the error comes after the text and the complete tool calls; the other two formats send it
  // before any tool call.
  if (!s.stream_error.is_null()) {
    sse(w, {{"error", s.stream_error}});
    throw CutShort{};
  }
  // Drops the finish_reason, the usage and the [DONE] line together.
  if (s.cut == Cut::before_end) throw CutShort{};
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

// The type goes both on the event line and into the data object, so the two cannot disagree.
void anthropic_event(Writer& w, const std::string& type, json j) {
  j["type"] = type;
  w.write("event: " + type + "\ndata: " + j.dump() + "\n\n");
}

// The Messages stream as https://docs.anthropic.com/en/docs/build-with-claude/streaming
// shows it: message_start, content blocks (a thinking block streams
// thinking_delta then one signature_delta; a redacted_thinking block comes
// whole in its start), message_delta with the stop reason and usage, then
// message_stop. An `error` event (overloaded_error) may come instead.
void play_anthropic(const Played& p, Writer& w) {
  const ScriptStep& s = p.step;
  // Cached input is reported apart from the rest: input_tokens holds only the cache misses. The
  // output count here is a placeholder, and the real one comes with message_delta.
  anthropic_event(w, "message_start",
                  {{"message",
                    {{"id", "msg_1"},
                     {"type", "message"},
                     {"role", "assistant"},
                     {"content", json::array()},
                     {"usage",
                      {{"input_tokens", s.usage.cache_miss_tokens},
                       {"cache_read_input_tokens", s.usage.cache_hit_tokens},
                       {"output_tokens", 1}}}}}});
  // Advances only for blocks that are really sent, so the indexes have no gaps: with no thinking,
  // the text block is 0 and the first tool call 1.
  int index = 0;
  if (!s.redacted_thinking.empty()) {
    anthropic_event(
        w, "content_block_start",
        {{"index", index},
         {"content_block", {{"type", "redacted_thinking"}, {"data", s.redacted_thinking}}}});
    anthropic_event(w, "content_block_stop", {{"index", index}});
    ++index;
  }
  if (!s.thinking.empty()) {
    anthropic_event(
        w, "content_block_start",
        {{"index", index},
         {"content_block", {{"type", "thinking"}, {"thinking", ""}, {"signature", ""}}}});
    for (const auto& t : s.thinking) {
      pause(s, w);
      anthropic_event(w, "content_block_delta",
                      {{"index", index}, {"delta", {{"type", "thinking_delta"}, {"thinking", t}}}});
    }
    // The same signature remember() stored beside the joined thinking text; refuse() looks it up
    // when the block comes back.
    anthropic_event(
        w, "content_block_delta",
        {{"index", index}, {"delta", {{"type", "signature_delta"}, {"signature", p.signature}}}});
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
  // Sent between the text and the tool calls, so an answer that fails this way never starts a
  // call.
  if (!s.stream_error.is_null()) {
    anthropic_event(w, "error", {{"error", s.stream_error}});
    throw CutShort{};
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
    if (s.cut == Cut::mid_tool_call) throw CutShort{};
    anthropic_event(w, "content_block_delta",
                    {{"index", index},
                     {"delta", {{"type", "input_json_delta"}, {"partial_json", args.substr(3)}}}});
    anthropic_event(w, "content_block_stop", {{"index", index}});
    ++index;
  }
  anthropic_event(w, "message_delta",
                  {{"delta", {{"stop_reason", s.tool_calls.empty() ? "end_turn" : "tool_use"}}},
                   {"usage", {{"output_tokens", s.usage.output_tokens}}}});
  // The stop reason and usage have already gone out, so the client sees a finished message that
  // lacks only its message_stop. That is a later point than the same cut in play_openai().
  if (s.cut == Cut::before_end) throw CutShort{};
  anthropic_event(w, "message_stop", json::object());
}

// Ollama's /api/chat stream as https://github.com/ollama/ollama/blob/main/docs/api.md
// shows it: one JSON object a line, tool calls with object arguments, and a
// last line with done: true and the counts.
void play_ollama(const Played& p, Writer& w) {
  const ScriptStep& s = p.step;
  auto line = [&](const json& j) { w.write(j.dump() + "\n"); };
  for (const auto& t : s.thinking) {
    pause(s, w);
    line({{"message", {{"role", "assistant"}, {"content", ""}, {"thinking", t}}}, {"done", false}});
  }
  for (const auto& t : s.text) {
    pause(s, w);
    line({{"message", {{"role", "assistant"}, {"content", t}}}, {"done", false}});
  }
  if (!s.stream_error.is_null()) {
    // The error goes out as a plain string; an error object without a message is sent as its own
    // JSON text.
    line({{"error", s.stream_error.value("message", s.stream_error.dump())}});
    throw CutShort{};
  }
  // Calls go out whole in one line here, so there is no middle to stop in: the stream ends before
  // that line, even when the step has no calls.
  if (s.cut == Cut::mid_tool_call) throw CutShort{};
  if (!s.tool_calls.empty()) {
    json calls = json::array();
    for (const auto& c : s.tool_calls) {
      calls.push_back({{"function", {{"name", c.name}, {"arguments", c.arguments}}}});
    }
    line({{"message", {{"role", "assistant"}, {"content", ""}, {"tool_calls", calls}}},
          {"done", false}});
  }
  if (s.cut == Cut::before_end) throw CutShort{};
  // The reason is "stop" even after tool calls, so a client can only learn of them from the
  // earlier line.
  line({{"message", {{"role", "assistant"}, {"content", ""}}},
        {"done", true},
        {"done_reason", "stop"},
        {"prompt_eval_count", s.usage.input_tokens},
        {"eval_count", s.usage.output_tokens}});
}

}  // namespace

ScriptedModelServer::ScriptedModelServer(std::vector<ScriptStep> script)
    : state_(std::make_shared<State>()) {
  // Calls to the stand-in that are tried again wait milliseconds, not seconds.
  set_default_retry_policy({5, std::chrono::milliseconds(10), std::chrono::milliseconds(100),
                            std::chrono::seconds(10), 0.2});
  for (auto& s : script) state_->script.push_back(std::move(s));
  // Handlers capture this copy instead of the server object, which keeps the state alive for them.
  auto st = state_;
  // Builds the handler for one format: play writes the body and type is its content type. The
  // choice between an error and a stream is made here, once for all formats.
  auto streamed = [st](void (*play)(const Played&, Writer&), const char* type) {
    return [st, play, type](const http::Request& r) -> http::Reply {
      // May block for as long as the step is held. The hold comes before the status and headers
      // are returned, so the caller waits for the whole reply, not just for its body.
      Played p = st->next(r);
      const ScriptStep& s = p.step;
      if (s.status != 200) {
        http::Response res;
        res.status = s.status;
        res.headers["Content-Type"] = "application/json";
        // Applied after the default, so a step can replace the content type or add headers of its
        // own.
        for (const auto& [name, value] : s.headers) res.headers[name] = value;
        res.body = echo_credential(s.error_body, r);
        return res;
      }
      http::StreamResponse res;
      res.headers["Content-Type"] = type;
      // Everything is captured by value, because p is local to the handler and the body may be
      // produced after it has returned.
      res.produce = [p, play, st](Writer& w) {
        try {
          play(p, w);
        } catch (const ClientLeft&) {
          st->caller_left();
        } catch (const CutShort&) {
          // The stream simply stops: what a lost connection leaves behind.
        }
      };
      return res;
    };
  };
  auto router = std::make_shared<http::Router>();
  for (const char* path :
       {"/v1/chat/completions", "/api/paas/v4/chat/completions", "/v1beta/openai/chat/completions",
        "/compatible-mode/v1/chat/completions"}) {
    // One player serves all these paths; what differs by provider comes from the Host header in
    // provider_of(), not from the path.
    router->add("POST", path, streamed(&play_openai, "text/event-stream"));
  }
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
  // The lambda holds its own reference to the router, which would otherwise end with this
  // constructor.
  server_ = std::make_unique<http::Server>(
      options, [router](const http::Request& r) { return router->dispatch(r); });
  // Last, once every route is in place. The URL methods ask the running server for its port.
  server_->start();
}

// stopping is set first so that an answer held in next() wakes at once instead of sitting out its
// 20 seconds. The lock's block ends before stop(), because the woken handler needs the mutex to
// finish.
ScriptedModelServer::~ScriptedModelServer() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->cv.notify_all();
  }
  server_->stop();
}

// next() does not wait for steps: a request that finds the script empty and no responder gets
// status 500, so push before the request that needs the step.
void ScriptedModelServer::push(ScriptStep step) {
  std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(step));
}

void ScriptedModelServer::keep_requests(std::size_t n) {
  std::lock_guard lock(state_->mutex);
  // At least 1, so the request that has just arrived is always kept; 0 is taken as 1.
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
// A base address, unlike the other two: the routes add /api/chat and /api/tags to it.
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
  // Any format other than the two named here gets the chat completions address.
  p.base_url = wire_format == "anthropic" ? anthropic_url()
               : wire_format == "ollama"  ? ollama_url()
                                          : openai_url();
  return p;
}

ModelProfile ScriptedModelServer::preset_profile(const std::string& preset,
                                                 const std::string& model) const {
  // Each host here, with ".localhost" added, must also be in provider_of()'s table, or that preset
  // is served with no rules applied. Anthropic is the exception, being recognised by its path.
  static const std::map<std::string, std::pair<std::string, std::string>> kEndpoints{
      {"deepseek", {"api.deepseek.com", "/v1/chat/completions"}},
      {"glm", {"api.z.ai", "/api/paas/v4/chat/completions"}},
      {"gemini", {"generativelanguage.googleapis.com", "/v1beta/openai/chat/completions"}},
      {"openai", {"api.openai.com", "/v1/chat/completions"}},
      {"qwen", {"dashscope-intl.aliyuncs.com", "/compatible-mode/v1/chat/completions"}},
      {"anthropic", {"api.anthropic.com", "/anthropic/v1/messages"}}};
  // at() throws std::out_of_range for a preset that is not in the table.
  const auto& [host, path] = kEndpoints.at(preset);
  ModelProfile p = profile(preset == "anthropic" ? "anthropic" : "openai-compatible");
  p.label = preset;
  p.model = model;
  // Names under .localhost are reserved for loopback, so the request stays on this machine while
  // its Host header still tells provider_of() which provider is meant.
  p.base_url = "http://" + host + ".localhost:" + std::to_string(server_->port()) + path;
  return p;
}

std::vector<std::chrono::steady_clock::time_point> ScriptedModelServer::arrivals() const {
  std::lock_guard lock(state_->mutex);
  return state_->arrivals;
}

std::vector<std::string> ScriptedModelServer::refusals() const {
  std::lock_guard lock(state_->mutex);
  return state_->refusals;
}

// A copy taken under the lock, so the test can go through it while further requests arrive. Holds
// only the newest ones once keep_requests() has set a limit.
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

// The flag stays set until a held answer uses it, so a release() made early lets the next held
// step through without waiting. Two early calls still count as one.
void ScriptedModelServer::release() {
  std::lock_guard lock(state_->mutex);
  state_->released = true;
  state_->cv.notify_all();
}

// n counts from construction, not from this call, and includes refused and dropped requests: after
// two requests, wait for 3 to see the next one. Returns false if the timeout passes first.
bool ScriptedModelServer::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->received >= n; });
}

// The count is never reset, so after one departure this returns true at once. Streams ended by a
// scripted cut don't count.
bool ScriptedModelServer::wait_caller_left(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->callers_left > 0; });
}

}  // namespace zavo::engine::testing
