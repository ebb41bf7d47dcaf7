// The tools each kind of run is offered. A call is carried out only when its
// tool is in the run's list; any other is a tool error for the model.
#pragma once

#include <string>
#include <vector>

#include "tools/tool.hpp"

namespace zavo::engine::detail {

// The families, each listed in its own file.
std::vector<Tool> reading_tools();
std::vector<Tool> document_tools();
std::vector<Tool> changing_tools();
std::vector<Tool> writing_tools();
std::vector<Tool> terminal_tools();
std::vector<Tool> code_tools();
std::vector<Tool> photo_tools();
std::vector<Tool> photo_edit_tools();
std::vector<Tool> pdf_tools();
std::vector<Tool> catalogue_tools();
std::vector<Tool> delegate_tools();
std::vector<Tool> meeting_tools();
std::vector<Tool> sheet_tools();
std::vector<Tool> chart_tools();
std::vector<Tool> dialogue_tools();
std::vector<Tool> second_opinion_tools();
std::vector<Tool> completion_tools();
std::vector<Tool> verdict_tools();

class ToolRegistry {
 public:
  ToolRegistry() = default;
  explicit ToolRegistry(std::vector<Tool> tools) : tools_(std::move(tools)) {}
  void add(std::vector<Tool> family);

  // The tool of that name in this list, or null.
  [[nodiscard]] const Tool* find(const std::string& name) const;
  // What the model is told it may call.
  [[nodiscard]] std::vector<ToolSpec> specs() const;
  [[nodiscard]] const std::vector<Tool>& tools() const { return tools_; }

  // Carries out `call` with its tool from this list. Every failure, a call
  // for a tool not offered included, comes back as an error outcome; only
  // the run's cancellation passes through.
  ToolOutcome execute(ToolContext& ctx, const ToolCall& call) const;

 private:
  std::vector<Tool> tools_;
};

struct TaskToolChoice {
  bool reinforcement = false;  // a second model is staffed
  bool commands = true;        // the user's side runs terminal commands
};

// A task's run: everything, the terminal only where commands run and the
// second opinion only with a reinforcement staffed.
ToolRegistry task_registry(TaskToolChoice choice);
// A step the lead delegates: reading, documents and file changes (each
// still reviewed), without questions, commands, completion or delegation.
ToolRegistry step_registry();
// The critic's audit: reading and the verdict.
ToolRegistry audit_registry();
// The analysis chat: reading only.
ToolRegistry analysis_registry();
// Every tool there is, for labels and checks.
const ToolRegistry& every_tool();

}  // namespace zavo::engine::detail
