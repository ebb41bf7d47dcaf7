// Test fixture: a model server on loopback that plays a script of answers.
// It speaks the openai-compatible format at /v1/chat/completions (and at the
// paths of the GLM, Gemini and Qwen endpoints), and the anthropic
// (/anthropic/v1/messages) and ollama (/ollama/api/chat) formats with the
// same script, and records every request body it receives.
//
// Reached as "<provider host>.localhost" (a loopback name), it also plays
// that provider's documented request rules and refuses what its API refuses;
// the anthropic path always plays Anthropic's rules.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zavo/engine/provider.hpp"
#include "zavo/server.hpp"

namespace zavo::engine::testing {

// How an answer ends short of its terminator.
enum class Cut {
  none,
  mid_tool_call,  // after the first half of the first tool call's arguments
  before_end,     // after everything but the terminator
};

struct ScriptStep {
  std::vector<std::string> text;      // streamed pieces of the answer
  std::vector<std::string> thinking;  // streamed pieces of reasoning
  std::vector<ToolCall> tool_calls;
  int status = 200;        // a non-2xx status answers `error_body` instead
  std::string error_body;  // "{credencial}" becomes the key header the request carried
  std::map<std::string, std::string> headers{};  // of a non-2xx answer (retry-after)
  std::chrono::milliseconds chunk_delay{0};
  bool hold = false;  // waits for release() before answering
  Usage usage{120, 30, 40, 80};
  // Anthropic: a redacted_thinking block's data, sent before the thinking.
  std::string redacted_thinking{};
  // An error event sent after the text, ending the stream (e.g. Anthropic's
  // overloaded_error): the error object as the provider sends it.
  json stream_error = nullptr;
  Cut cut = Cut::none;
};

// A model whose answer depends on what it was sent: called with each request
// body once the script is played out.
using Responder = std::function<ScriptStep(const json& request)>;

ScriptStep say(std::string text);
ScriptStep call(std::string name, json arguments, std::string text = {});

class ScriptedModelServer {
 public:
  explicit ScriptedModelServer(std::vector<ScriptStep> script = {});
  ~ScriptedModelServer();

  void push(ScriptStep step);
  void respond_with(Responder responder);
  // Keeps only the last `n` request bodies (long runs of large requests).
  void keep_requests(std::size_t n);
  std::string openai_url() const;     // full chat endpoint
  std::string anthropic_url() const;  // full messages endpoint
  std::string ollama_url() const;     // server root
  ModelProfile profile(const std::string& wire_format = "openai-compatible") const;
  // A profile for the stand-in of a provider preset: "deepseek", "glm",
  // "gemini", "openai", "qwen" (openai-compatible) or "anthropic", reached
  // under the provider's own host name and endpoint path.
  ModelProfile preset_profile(const std::string& preset, const std::string& model) const;

  std::vector<json> requests() const;
  // How many requests arrived, kept or not.
  std::size_t received() const;
  std::vector<std::string> auth_headers() const;
  // When each request arrived, and the answers the provider's rules refused.
  std::vector<std::chrono::steady_clock::time_point> arrivals() const;
  std::vector<std::string> refusals() const;
  // Lets a held step answer.
  void release();
  // Blocks until `n` requests have arrived (bounded).
  bool wait_requests(std::size_t n, std::chrono::milliseconds timeout) const;
  // Blocks until a caller hung up on an answer before its end (bounded).
  bool wait_caller_left(std::chrono::milliseconds timeout) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<http::Server> server_;
};

}  // namespace zavo::engine::testing
