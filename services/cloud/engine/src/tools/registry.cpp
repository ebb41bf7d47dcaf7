#include "tools/registry.hpp"

#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

void ToolRegistry::add(std::vector<Tool> family) {
  for (auto& t : family) tools_.push_back(std::move(t));
}

const Tool* ToolRegistry::find(const std::string& name) const {
  for (const auto& t : tools_) {
    if (t.spec.name == name) return &t;
  }
  return nullptr;
}

std::vector<ToolSpec> ToolRegistry::specs() const {
  std::vector<ToolSpec> out;
  out.reserve(tools_.size());
  for (const auto& t : tools_) out.push_back(t.spec);
  return out;
}

ToolOutcome ToolRegistry::execute(ToolContext& ctx, const ToolCall& call) const {
  const json& a = call.arguments;
  ToolOutcome out;
  try {
    // Only what this run offered runs: a call for any other tool (a critic
    // that tries to write, say) changes nothing.
    const Tool* tool = find(call.name);
    if (tool == nullptr) {
      throw ToolError("ferramenta não disponível nesta execução: " + call.name);
    }
    out = tool->run(ctx, call);
  } catch (const std::runtime_error& e) {  // ToolError and the host's file errors
    out = fail(call.name, e.what());
  } catch (const std::invalid_argument& e) {  // a path the host refused
    out = fail(call.name, e.what());
  } catch (const std::exception& e) {
    // A cancelled run unwinds from here; any other surprise (a malformed
    // answer of the user's machine, say) is this call's failure, and the
    // model and the user hear of it like any other.
    if (ctx.env.control.cancelled()) throw;
    out = fail(call.name, std::string("falha inesperada: ") + e.what());
  }
  out.event_detail["params"] = a;
  make_valid(out.result);
  make_valid(out.verb_human);
  make_valid(out.event_detail);
  make_valid(out.completion);
  if (out.chat_part.is_null()) {
    out.chat_part = {{"type", "tool_call"},
                     {"tool_name", call.name},
                     {"params", a},
                     {"result", head(out.result, 2000)},
                     {"status", out.status}};
  }
  make_valid(out.chat_part);
  return out;
}

// The lists of each kind of run. A new tool goes into its family's list; a
// new family is one more `add` here.
ToolRegistry task_registry(TaskToolChoice choice) {
  ToolRegistry r;
  r.add(reading_tools());
  r.add(document_tools());
  r.add(changing_tools());
  r.add(writing_tools());
  r.add(photo_tools());
  r.add(photo_edit_tools());
  r.add(pdf_tools());
  r.add(catalogue_tools());
  r.add(meeting_tools());
  r.add(sheet_tools());
  r.add(chart_tools());
  if (choice.commands) r.add(terminal_tools());
  if (choice.commands) r.add(code_tools());
  r.add(dialogue_tools());
  r.add(completion_tools());
  if (choice.reinforcement) r.add(second_opinion_tools());
  r.add(delegate_tools());
  return r;
}

ToolRegistry step_registry() {
  ToolRegistry r;
  r.add(reading_tools());
  r.add(document_tools());
  r.add(pdf_tools());
  r.add(changing_tools());
  r.add(writing_tools());
  r.add(photo_tools());
  r.add(photo_edit_tools());
  return r;
}

ToolRegistry audit_registry() {
  ToolRegistry r;
  r.add(reading_tools());
  r.add(document_tools());
  r.add(verdict_tools());
  return r;
}

ToolRegistry analysis_registry() {
  ToolRegistry r(reading_tools());
  r.add(document_tools());
  return r;
}

const ToolRegistry& every_tool() {
  static const ToolRegistry all = [] {
    ToolRegistry r = task_registry({.reinforcement = true, .commands = true});
    r.add(verdict_tools());
    return r;
  }();
  return all;
}

}  // namespace zavo::engine::detail
