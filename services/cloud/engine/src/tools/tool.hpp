// A tool of the agent as one value: what the model is told of it, how the
// activity names it, what it may do, and the function that carries it out.
// Each family of tools lives in a file of its own and lists its tools there;
// registry.cpp chooses which families each kind of run is offered.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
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
  bool finish = false;               // task_complete, critic_verdict
  bool end_run = false;              // a rejected plan without a new route
  json completion = json::object();  // summary, criticidade, criticidade_motivo; or the verdict
};

// A tool call that cannot be carried out; the model reads the message.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes the client of a model profile (the vision models, the reinforcement).
using ProviderMaker = std::function<std::unique_ptr<Provider>(const ModelProfile&)>;

// What the tools of one run share: the host, the scope, and what the run
// learnt so far (the user's answers on pictures, the files it created).
class ToolContext {
 public:
  ToolContext(RunEnv& env, ScopeGuard& scope, ProviderMaker make_provider)
      : env(env), scope(scope), make_provider(std::move(make_provider)) {}

  // The absolute path in argument `key` ("." when absent); a ToolError when
  // it lies outside the scope.
  std::string confine(const json& args, const char* key) const;
  // Holds a change for the user (applied at once in autonomous mode).
  Decision stage(ChangeRequest change);

  RunEnv& env;
  ScopeGuard& scope;
  ProviderMaker make_provider;
  // The user's answers on where pictures are read, for the rest of the run:
  // in "ask" mode, and for folders under data protection.
  std::string vision_choice;
  std::string protected_vision_choice;
  // Most text one read gives the model: a page must leave room in its
  // context for the rest of the conversation.
  std::size_t page_bytes = 100000;
  // Where lines start in the text files read by lines, by path and size:
  // line number to byte offset.
  std::map<std::string, std::map<std::uint64_t, std::uint64_t>> line_marks;
  // Files that did not exist before and were written by this run.
  std::set<std::string> new_files;
  // The whole output of the last command run, for reading past its cut.
  std::string last_command_output;
  int changes = 0;
};

enum class ToolKind {
  reading,         // reads the work folder
  changing,        // changes files, each change decided by the user
  terminal,        // runs a command the user approved
  dialogue,        // asks the user or proposes to them
  second_opinion,  // asks another model
  ending,          // ends the run (completion, verdict)
};

struct Tool {
  ToolSpec spec;
  std::string label;  // for the activity: "lendo arquivo"
  ToolKind kind = ToolKind::reading;
  bool read_only = true;  // changes nothing anywhere
  // Waits for the user: the turn so far is shown before the call blocks.
  bool waits_for_user = false;
  std::function<ToolOutcome(ToolContext&, const ToolCall&)> run;
};

}  // namespace zavo::engine::detail
