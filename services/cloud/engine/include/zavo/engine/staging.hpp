// What a run holds for the user and what the user decides: one set of types
// for the engine and for the service that stores and shows them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zavo::engine {

using json = nlohmann::json;

// A change, plan or terminal command held for the user. With `file_path` set
// it is a change of a file (write `file_content`, or delete when
// `file_delete`); otherwise approval only lets the run go on.
struct ChangeRequest {
  std::string type = "action";  // action or plan
  std::string tool_name;
  json detail = json::object();          // params, kind, motivo, plan_text
  std::optional<std::string> file_path;  // a change of this file...
  std::string file_content;              // ...to these bytes
  bool file_delete = false;              // ...or its removal
  json before;                           // shown for changes that are not files
  json after;
  // Autonomous mode: applied at once and recorded as an applied change
  // that can still be reverted.
  bool apply_now = false;
};

// The user's decision on a staged change, as the run receives it.
struct Decision {
  std::string status;  // applied, approved, rejected, failed, answered, cancelled
  std::string comment;
  std::string reason;
  std::string answer;
  std::string error;
  [[nodiscard]] bool accepted() const { return status == "applied" || status == "approved"; }
};

struct Question {
  std::string tool_name = "ask_user";
  std::string question;
  std::vector<std::string> options;
  bool allow_free_text = true;
  std::optional<std::string> path;  // the folder asked for (scope expansion)
};

// The answers of a request for another folder; the interface offers the same
// texts, and only the first one grants.
inline constexpr const char* kScopeGrantChoice = "Sim, autorizar";
inline constexpr const char* kScopeRefuseChoice = "Não autorizar";
inline constexpr const char* kScopeExpansionTool = "request_scope_expansion";

// Whether `answer` to `q` gives the run the folder it asked for.
inline bool grants_scope(const Question& q, const std::string& answer) {
  return q.tool_name == kScopeExpansionTool && q.path.has_value() && answer == kScopeGrantChoice;
}

}  // namespace zavo::engine
