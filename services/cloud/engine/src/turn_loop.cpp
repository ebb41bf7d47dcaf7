/*
 * Drives a conversation turn by turn over a message list owned by the caller, with hooks deciding
 * when to stop. Answers and tool results are appended to that list, and the next request is built
 * from it.
 */
#include "turn_loop.hpp"

#include "context_window.hpp"

namespace zavo::engine::detail {

void TurnLoop::run(TurnHooks& hooks) {
  const std::vector<ToolSpec> specs = tools_.specs();
  for (int turn = 1;; ++turn) {
    ChatRequest request;
    // A copy, so hooks can shrink the request without losing conversation.
    request.messages = messages_;
    request.tools = specs;
    if (hooks.prepare_request(turn, request) == Next::stop) return;
    const StreamHandler on = hooks.stream(turn);
    ChatResult answer;
    for (int attempt = 0;; ++attempt) {
      try {
        answer = provider_.chat(request, on, cancel_);
        break;
      } catch (const ProviderError& e) {
        // One more try on a smaller request; a second refusal ends the run.
        if (attempt > 0 || !is_context_overflow(e) || !hooks.refit_after_overflow(turn, request)) {
          throw;
        }
        if (on.on_restart) on.on_restart();
      }
    }
    hooks.after_answer(turn, answer);
    // The answer must precede its tool results, which refer to its call ids.
    messages_.push_back(answer.as_message());
    if (answer.tool_calls.empty()) {
      if (hooks.after_text_only(answer) == Next::stop) return;
      continue;
    }
    for (const auto& call : answer.tool_calls) {
      hooks.before_tool(call, tools_.find(call.name));
      ToolOutcome outcome = tools_.execute(ctx_, call);
      messages_.push_back(Message::tool_result(call.id, call.name, outcome.result));
      // A stop here skips the answer's remaining calls.
      if (hooks.after_tool(call, outcome) == Next::stop) return;
    }
  }
}

}  // namespace zavo::engine::detail
