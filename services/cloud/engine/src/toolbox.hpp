// The agent's tools: their schemas for the model and their execution against
// the host's interfaces.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "zavo/engine/host.hpp"
#include "zavo/engine/scope.hpp"

namespace zavo::engine::detail {

// What one tool call produced, for the model, the event and the chat.
struct ToolOutcome {
  std::string status = "done";  // done, error, rejected
  std::string result;           // text the model reads next
  std::string verb_human;       // "Lendo arquivo relatorio.txt"
  json event_detail = json::object();
  json chat_part;                    // a part to keep in the conversation, or null
  bool finish = false;               // task_complete
  bool end_run = false;              // a rejected plan without a new route
  json completion = json::object();  // summary, criticidade, criticidade_motivo
};

// The task's tools; `consultar_reforco` only when a reinforcement is staffed.
std::vector<ToolSpec> task_tools(bool with_reinforcement);
std::vector<ToolSpec> read_only_tools();

// Makes the client of a model profile (the vision models of file_read).
using ProviderMaker = std::function<std::unique_ptr<Provider>(const ModelProfile&)>;

class Toolbox {
 public:
  Toolbox(RunEnv& env, ScopeGuard& scope, ProviderMaker make_provider)
      : env_(env), scope_(scope), make_provider_(std::move(make_provider)) {}
  ToolOutcome execute(const ToolCall& call);
  // Files that did not exist before and were written by this run.
  const std::set<std::string>& new_files() const { return new_files_; }
  bool changed_anything() const { return changes_ > 0; }

 private:
  ToolOutcome dir_list(const json& a);
  ToolOutcome file_read(const json& a);
  ToolOutcome read_image(const std::string& path, const std::string& bytes);
  ToolOutcome read_pdf(const std::string& path, std::string bytes, int first_page);
  // "local" or "cloud": where the account's vision routing sends `path`'s
  // pictures (in "ask" mode the user's answer, asked once per run; for a
  // folder under data protection, the cloud only once the user agrees).
  std::string vision_target(const std::string& path, const std::string& what);
  // The model `where` names, or nullopt when the routing has none there.
  const std::optional<ModelProfile>& vision_model(const std::string& where) const;
  // The vision model's reading of one picture; ToolError when it fails.
  std::string see(const ModelProfile& model, const std::string& prompt, const std::string& bytes);
  // One call to a model other than the task's (vision, reinforcement), metered;
  // a provider failure becomes a ToolError starting with `failed`, a profile
  // that cannot be used one starting with `unusable`.
  ChatResult side_call(const ModelProfile& profile, const ChatRequest& req,
                       const std::string& failed, const std::string& unusable);
  ToolOutcome text_search(const json& a);
  ToolOutcome file_write(const std::string& tool, const json& a);
  ToolOutcome file_edit(const json& a);
  ToolOutcome file_delete(const json& a);
  ToolOutcome file_move(const std::string& tool, const json& a);
  ToolOutcome shell_execute(const json& a);
  ToolOutcome ask_user(const json& a);
  ToolOutcome propose_plan(const json& a);
  ToolOutcome request_scope_expansion(const json& a);
  ToolOutcome task_complete(const json& a);
  ToolOutcome consult_reinforcement(const json& a);

  std::string confine(const json& a, const char* key);
  Decision stage(ChangeRequest change);

  RunEnv& env_;
  ScopeGuard& scope_;
  ProviderMaker make_provider_;
  std::string vision_choice_;  // the user's answer in "ask" mode, for the rest of the run
  // The user's answer for pictures of protected folders, for the rest of the run.
  std::string protected_vision_choice_;
  std::set<std::string> new_files_;
  int changes_ = 0;
};

// A tool call that cannot be carried out; the model reads the message.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zavo::engine::detail
