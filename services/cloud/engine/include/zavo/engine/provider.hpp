// Model providers: one client per wire format behind a common interface.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavo::engine {

using json = nlohmann::json;

// A saved model configuration (the API key in clear, only in memory).
struct ModelProfile {
  std::string id;
  std::string label;
  std::string wire_format = "openai-compatible";  // anthropic, openai-compatible, ollama
  std::string base_url;
  std::string model;
  std::string api_key;
  bool supports_vision = false;
  bool supports_web_search = false;
  bool supports_prompt_cache = false;
  std::optional<bool> reasoning_enabled;
  std::optional<int> reasoning_budget_tokens;
  std::optional<int> context_window_tokens;

  // Reads the fields of a stored profile record; `api_key` is taken as given.
  static ModelProfile from_json(const json& j);
};

struct ToolCall {
  std::string id;
  std::string name;
  json arguments = json::object();
};

// A piece of an answer only its own wire format understands and that must go
// back unchanged with the rest of the conversation: a reasoning block with
// its signature (anthropic `thinking`, `redacted_thinking`), or the
// `reasoning_content` of an openai-compatible reasoning model. Blocks of
// another wire format are dropped when the conversation is sent.
struct ProviderBlock {
  std::string wire_format;  // anthropic, openai-compatible, ollama
  json block;               // as the provider sent it
};

// One message of a conversation, in a neutral form every provider converts.
struct Message {
  std::string role;  // system, user, assistant, tool
  std::string text;
  std::vector<ToolCall> tool_calls;        // assistant
  std::string tool_call_id;                // tool
  std::string tool_name;                   // tool
  std::vector<std::string> images_b64;     // user, only sent to vision profiles
  std::vector<ProviderBlock> kept_blocks;  // assistant, returned as they came

  static Message system(std::string text);
  static Message user(std::string text, std::vector<std::string> images_b64 = {});
  static Message assistant(std::string text, std::vector<ToolCall> tool_calls = {},
                           std::vector<ProviderBlock> kept_blocks = {});
  static Message tool_result(std::string call_id, std::string tool_name, std::string text);
};

struct ToolSpec {
  std::string name;
  std::string description;
  json parameters;  // JSON schema of the arguments
};

struct ChatRequest {
  std::vector<Message> messages;
  std::vector<ToolSpec> tools;
  int max_tokens = 4096;
  std::optional<bool> reasoning;  // overrides the profile's setting
  bool web_search = false;        // provider-native search, where offered
};

struct Usage {
  long long input_tokens = 0;
  long long output_tokens = 0;
  long long cache_hit_tokens = 0;
  long long cache_miss_tokens = 0;
};

struct ChatResult {
  std::string text;
  std::string thinking;
  std::vector<ToolCall> tool_calls;
  Usage usage;
  std::string stop_reason;
  // What must go back with the next request (see ProviderBlock).
  std::vector<ProviderBlock> kept_blocks;

  // The answer as the next message of the conversation.
  [[nodiscard]] Message as_message() const {
    return Message::assistant(text, tool_calls, kept_blocks);
  }
};

// A failed call about to be tried again, told while the wrapper waits.
struct RetryNotice {
  int next_attempt = 2;  // the attempt that follows the wait, counted from 1
  int max_attempts = 1;
  std::chrono::milliseconds wait{0};
  std::string cause;  // the ProviderError's cause that is being retried
};

// Receives the answer while it streams: each piece of text or reasoning.
struct StreamHandler {
  std::function<void(const std::string& delta)> on_text;
  std::function<void(const std::string& delta)> on_thinking;
  // The answer starts over (a call tried again after some of it streamed):
  // what was shown of the failed attempt is to be dropped. May be empty.
  std::function<void()> on_restart;
  // A transient failure: the call waits and is tried again. May be empty.
  std::function<void(const RetryNotice&)> on_retry{};
};

// Why a call failed, in the terms the user can act on.
namespace cause {
inline constexpr const char* kBadKey = "bad_key";
inline constexpr const char* kNoCredit = "no_credit";
inline constexpr const char* kRateLimit = "rate_limit";
inline constexpr const char* kOverloaded = "overloaded";
inline constexpr const char* kServer = "server";
inline constexpr const char* kModelNotFound = "model_not_found";
inline constexpr const char* kContextTooLong = "context_too_long";
inline constexpr const char* kInvalidRequest = "invalid_request";
inline constexpr const char* kUnreachable = "unreachable";
inline constexpr const char* kCutStream = "cut_stream";
inline constexpr const char* kInsecure = "insecure";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kOther = "other";
}  // namespace cause

// A provider call that failed; `kind` tells the interface what it may offer.
// `what()` is the whole message for the user: a Portuguese sentence that
// says what to do, then the provider's own text as detail.
class ProviderError : public std::runtime_error {
 public:
  // A message already fit for the user (no cause of its own).
  ProviderError(std::string kind, int http_status, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)), status_(http_status) {}

  // The failure `cause_code` with the provider's `detail`; the message is
  // composed from them.
  static ProviderError from_cause(const std::string& cause_code, int http_status,
                                  const std::string& detail,
                                  std::optional<std::chrono::milliseconds> retry_after = {});

  // auth_or_credit, connection, cancelled or other
  const std::string& kind() const { return kind_; }
  int http_status() const { return status_; }
  const std::string& cause() const { return cause_; }
  const std::string& detail() const { return detail_; }
  // What the provider asked to wait before trying again (retry-after).
  std::optional<std::chrono::milliseconds> retry_after() const { return retry_after_; }
  // Whether trying the same call again later may succeed.
  bool transient() const;
  // The same failure with its message rewritten (credentials taken out).
  ProviderError with_message(const std::string& message, const std::string& detail) const;

 private:
  std::string kind_;
  int status_;
  std::string cause_ = cause::kOther;
  std::string detail_;
  std::optional<std::chrono::milliseconds> retry_after_;
};

// The Portuguese sentence for a cause, with the provider's text after it.
std::string provider_error_message(const std::string& cause_code, const std::string& detail);

// Asked while a call runs; true ends it promptly with kind "cancelled".
using CancelCheck = std::function<bool()>;

// How a call that failed for a passing reason is tried again: exponential
// waits from `first_wait` (doubling, at most `max_wait`, with a random
// spread of `jitter` either way), a wait the provider asks for honoured, at
// most `attempts` calls in all, and none started after `total` has passed.
struct RetryPolicy {
  int attempts = 5;
  std::chrono::milliseconds first_wait{2000};
  std::chrono::milliseconds max_wait{30000};
  std::chrono::milliseconds total{std::chrono::minutes(3)};
  double jitter = 0.2;
};

// The policy calls get unless told otherwise; the service sets it from its
// configuration at start.
RetryPolicy default_retry_policy();
void set_default_retry_policy(const RetryPolicy& policy);

// Time-outs of one call. `idle` ends a stream that sends nothing for that long.
struct CallLimits {
  std::chrono::seconds connect{15};
  std::chrono::seconds idle{120};
  std::chrono::seconds total{900};
  RetryPolicy retry = default_retry_policy();
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Streams one answer; throws ProviderError.
  virtual ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                          const CancelCheck& cancel) = 0;
  // Names of the models the account can use; throws ProviderError.
  virtual std::vector<std::string> list_models() = 0;
};

// A provider around another one, forwarding by default: the seam where
// policies over every wire format (retrying a failed call, say) sit. A
// wrapper that calls the inner chat again after some text streamed calls
// `on.on_restart` first.
class ProviderWrapper : public Provider {
 public:
  explicit ProviderWrapper(std::unique_ptr<Provider> inner) : inner_(std::move(inner)) {}
  ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                  const CancelCheck& cancel) override {
    return inner_->chat(req, on, cancel);
  }
  std::vector<std::string> list_models() override { return inner_->list_models(); }

 protected:
  Provider& inner() { return *inner_; }

 private:
  std::unique_ptr<Provider> inner_;
};

// The wire format's client with the wrappers every call goes through.
// Throws std::invalid_argument for an unknown wire format or a URL that is
// neither http nor https.
std::unique_ptr<Provider> make_provider(const ModelProfile& profile, CallLimits limits = {});

// The answers of the profile routes: {"models": [...], "error"?} and
// {"ok", "response", "error"}. They never throw.
json discover_models(const std::string& wire_format, const std::string& base_url,
                     const std::string& api_key);
json test_profile(const ModelProfile& profile);

// Classifies an HTTP status into the interface's error kinds.
std::string error_kind_for_status(int status);

}  // namespace zavo::engine
