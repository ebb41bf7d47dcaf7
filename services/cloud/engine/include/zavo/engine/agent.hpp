// The agent: runs a task as a loop of model turns and tool calls, and the
// independent critic that audits a finished task.
#pragma once

#include <functional>
#include <memory>

#include "zavo/engine/host.hpp"
#include "zavo/engine/provider.hpp"

namespace zavo::engine {

using ProviderFactory = std::function<std::unique_ptr<Provider>(const ModelProfile&)>;

class Agent {
 public:
  // Without a factory the real clients of `make_provider` are used.
  explicit Agent(ProviderFactory factory = {});

  // Works the task until it completes, stops at a limit, or fails. Exceptions
  // thrown by the host's interfaces (cancellation) pass through.
  RunResult run(RunEnv& env) const;
  // Re-reads the sources against the conversation and records a verdict.
  RunResult audit(RunEnv& env) const;

 private:
  ProviderFactory factory_;
};

// The Portuguese label of a tool ("lendo arquivo"), "processando" when unknown.
std::string tool_label(const std::string& tool_name);

}  // namespace zavo::engine
