// Connects the agent engine to the cloud service's task runtime: a
// TaskRunner that runs each task through zavo::engine::Agent, translating the
// engine's host interfaces to the runtime's RunContext.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/database.hpp"
#include "files/scope_store.hpp"
#include "tasks/change_service.hpp"
#include "tasks/runtime.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::cloud {

struct RunLimits {
  int max_turns = 40;
  int max_task_seconds = 30 * 60;
};

// The models the account's team roles give a run, keys opened. An empty
// role falls back: the lead to the active profile, the critic to the lead;
// no reinforcement means the lead works alone; `vision` reads the images the
// vision routing lets go to the cloud.
struct TeamStaffing {
  std::optional<engine::ModelProfile> lead;
  std::optional<engine::ModelProfile> critic;
  std::optional<engine::ModelProfile> reinforcement;
  std::optional<engine::ModelProfile> vision;
  std::optional<engine::ModelProfile> transcription;
  // Why the run cannot be staffed (a role points to a deleted profile).
  std::string failure;
};

// What a run needs from the account's settings; every source may be empty.
struct EngineSources {
  // The active model profile with its key opened, or nullopt when none.
  std::function<std::optional<engine::ModelProfile>(const std::string& user)> profile;
  // The team roles' models; an empty source staffs every role by `profile`.
  std::function<TeamStaffing(const std::string& user)> team;
  std::function<RunLimits(const std::string& user)> limits;
  // Task fields the task record does not show: `procedure_script` (text) and
  // `reasoning_override` (bool or null).
  std::function<json(const std::string& user, const std::string& task_id)> task_extras;
  // Where use is charged (package mode): the meter of one run of the task.
  std::function<std::shared_ptr<engine::Metering>(const std::string& user,
                                                  const std::string& task_id)>
      metering;
  // Where the run's images may be read.
  std::function<engine::VisionRoute(const std::string& user)> vision;
  // Whether the user's files are on a side that runs terminal commands (the
  // worker's machine); empty counts as yes.
  std::function<bool(const std::string& user)> runs_commands;
};

class ScopeStore;

// `path` confined to the user's work folder; throws std::runtime_error with a
// message for the model when it lies outside.
std::string confine_to_scope(ScopeStore& scopes, const std::string& user, const std::string& path);

// A stored profile of the user (the active one when `id` is nullopt) with
// its key opened; nullopt when there is none.
std::optional<engine::ModelProfile> profile_from_db(Database& db, const std::string& service_key,
                                                    const std::string& user,
                                                    std::optional<std::string> id);

// Reads everything from the service's tables: the active profile (its key
// opened with the service key), the settings `max_turns` and
// `max_task_seconds`, and the task's procedure and reasoning choice.
EngineSources sources_from_db(Database& db, std::string service_key);

class EngineRunner final : public TaskRunner {
 public:
  EngineRunner(TaskStore& tasks, ScopeStore& scopes, ChangeService& changes, EngineSources sources,
               engine::ProviderFactory factory = {});

  RunOutcome run(RunContext& ctx) override;
  RunOutcome audit(RunContext& ctx) override;

 private:
  std::optional<engine::RunSettings> settings_for(RunContext& ctx, RunOutcome& failure);

  TaskStore& tasks_;
  ScopeStore& scopes_;
  ChangeService& changes_;
  EngineSources sources_;
  engine::Agent agent_;
};

}  // namespace zavo::cloud
