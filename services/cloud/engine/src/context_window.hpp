// Keeping a run's conversation inside the model's context window: how big a
// request is, how big it may be, and how the conversation makes room when it
// grows past that, oldest first, without losing what the task is about.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

// Tokens of a request, estimated from its bytes: one token per 3 bytes of
// UTF-8 plus a little per message. Tokenisers give Portuguese text and JSON
// about 3.5 to 4 bytes a token, so the estimate errs on the large side.
long long estimate_tokens(const Message& m);
long long estimate_tokens(const std::vector<Message>& msgs);
long long estimate_tokens(const ChatRequest& request);

// The context window of a model known by its name, for profiles that do not
// give one. Unknown names get a common size; local (ollama) models a small one.
int suggested_context_window(const std::string& wire_format, const std::string& model);

// Whether a provider refused the request for being longer than the model's
// context, as each wire format documents it:
// - anthropic: HTTP 400 `invalid_request_error`, "prompt is too long: N tokens
//   > M maximum" (docs.anthropic.com/en/api/errors), or 413
//   `request_too_large` for a body over the request size limit;
// - openai-compatible: HTTP 400 with error code `context_length_exceeded`,
//   "This model's maximum context length is N tokens…"
//   (platform.openai.com/docs/guides/error-codes); compatible servers word it
//   alike ("context length", "too many tokens", "context window").
// - ollama truncates to `num_ctx` instead of refusing.
bool is_context_overflow(const ProviderError& e);

// Writes the working memory: gets the older part of the conversation as text
// and returns the model's summary of it. Throws ProviderError.
using Summariser = std::function<std::string(const std::string& transcript)>;

// What one fitting did, for the activity and the figures.
struct Fitting {
  long long tokens_before = 0;
  long long tokens_after = 0;
  int results_recorded = 0;  // tool results turned into short records
  int turns_summarised = 0;  // older messages folded into the working memory
  int results_cut = 0;       // results too big for the window, cut
  [[nodiscard]] bool changed() const {
    return results_recorded + turns_summarised + results_cut > 0;
  }
};

// The head of the working-memory message, which stays after the system prompt.
inline constexpr const char* kMemoryHeader = "[Memória de trabalho da tarefa]";

class ContextKeeper {
 public:
  // `window`: tokens the model accepts at once, answer included.
  explicit ContextKeeper(long long window) : window_(window) {}

  // Tokens left for the request once room for the answer is kept.
  [[nodiscard]] long long request_budget(int max_tokens) const;
  // The answer's room for this window: the request's wish, at most a quarter
  // of a small window.
  [[nodiscard]] int answer_room(int max_tokens) const;
  // The estimate, corrected by what the provider reported so far.
  [[nodiscard]] long long tokens_of(const ChatRequest& request) const;
  [[nodiscard]] long long window() const { return window_; }

  // Reshapes `messages` (the run's own conversation, so a later turn does not
  // send again what was made small) until a request of them with `tools`
  // fits. `harder` after the provider refused one: everything older than the
  // last turn goes, and the estimates count more from then on.
  Fitting fit(std::vector<Message>& messages, const std::vector<ToolSpec>& tools, int max_tokens,
              const Summariser& summarise, bool harder = false);

  // The provider counted `real` input tokens for a request estimated at
  // `estimated`: estimates grow when they fell short.
  void calibrate(long long estimated, long long real);

 private:
  long long window_;
  double scale_ = 1.0;  // real tokens per estimated token, never below 1
};

}  // namespace zavo::engine::detail
