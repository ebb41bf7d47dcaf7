// The model-and-tools loop every run shares: ask the model, carry out the
// tools it calls, and again, until a hook stops it. What differs between a
// task's run, the critic's audit and the analysis chat lives in their hooks.
#pragma once

#include <vector>

#include "tools/registry.hpp"

namespace zavo::engine::detail {

enum class Next { go_on, stop };

class TurnHooks {
 public:
  virtual ~TurnHooks() = default;
  // Before each model call, with the request built from the conversation and
  // the run's tools. A limit ends the loop here (stop); this is also where
  // the request may be reshaped to fit the model's context.
  virtual Next prepare_request(int turn, ChatRequest& request) = 0;
  // The provider refused `request` as longer than the model's context: true
  // when the hook made it smaller and the call is to be made once more.
  virtual bool refit_after_overflow(int /*turn*/, ChatRequest& /*request*/) { return false; }
  // Receives the answer while it streams.
  virtual StreamHandler stream(int /*turn*/) { return {}; }
  // The whole answer, before its tools run.
  virtual void after_answer(int /*turn*/, const ChatResult& /*answer*/) {}
  // An answer that calls no tool: finish (stop), or go on after a nudge the
  // hook adds to the conversation.
  virtual Next after_text_only(const ChatResult& answer) = 0;
  // Before a call runs; `tool` is null when the run does not offer it.
  virtual void before_tool(const ToolCall& /*call*/, const Tool* /*tool*/) {}
  // After a call ran and its result joined the conversation.
  virtual Next after_tool(const ToolCall& call, const ToolOutcome& outcome) = 0;
};

class TurnLoop {
 public:
  TurnLoop(Provider& provider, const ToolRegistry& tools, ToolContext& ctx,
           std::vector<Message>& messages, CancelCheck cancel)
      : provider_(provider),
        tools_(tools),
        ctx_(ctx),
        messages_(messages),
        cancel_(std::move(cancel)) {}

  // Runs turns from 1 until a hook stops. Provider errors and the run's
  // cancellation pass through.
  void run(TurnHooks& hooks);

 private:
  Provider& provider_;
  const ToolRegistry& tools_;
  ToolContext& ctx_;
  std::vector<Message>& messages_;
  CancelCheck cancel_;
};

}  // namespace zavo::engine::detail
