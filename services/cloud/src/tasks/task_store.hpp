#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

namespace task_status {
inline constexpr const char* kPending = "pending";
inline constexpr const char* kRunning = "running";
inline constexpr const char* kAwaitingConfirmation = "awaiting_confirmation";
inline constexpr const char* kPaused = "paused";
inline constexpr const char* kBackgroundJob = "background_job";
inline constexpr const char* kAwaitingWorker = "awaiting_worker";
inline constexpr const char* kDone = "done";
inline constexpr const char* kError = "error";
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kPartial = "partial";
bool is_terminal(const std::string& status);
}  // namespace task_status

struct NewTask {
  std::string description;
  std::optional<std::string> scope_root_path;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> role_id;
  std::optional<std::string> module_id;
  std::optional<std::string> procedure_id;
  std::optional<bool> reasoning_override;
};

struct StoredEvent {
  std::int64_t seq = 0;
  std::string data;  // the event as JSON text
  bool final = false;
};

// Tasks, their conversation and their events. Every read that a user causes
// takes that user's id and matches it in SQL.
class TaskStore {
 public:
  explicit TaskStore(Database& db) : db_(db) {}

  std::string create(const std::string& user_id, const NewTask& t);
  std::optional<json> get(const std::string& user_id, const std::string& task_id);
  std::optional<std::string> owner(const std::string& task_id);
  std::optional<std::string> status(const std::string& user_id, const std::string& task_id);
  json list(const std::string& user_id);
  void set_status(const std::string& task_id, const std::string& status);
  void set_fields(const std::string& task_id, const json& fields);  // performance, verdict, ...
  // The task's working time so far, over all its runs (0 for an unknown task).
  std::int64_t wall_clock_seconds(const std::string& task_id);
  bool remove(const std::string& user_id, const std::string& task_id);
  std::vector<std::pair<std::string, std::string>> busy_tasks();  // (id, user) of unfinished tasks
  // The instance running each task. `release_run` is false when the run was
  // no longer this instance's: another one ended it as cut short.
  void claim_run(const std::string& task_id, const std::string& instance_id);
  bool release_run(const std::string& task_id, const std::string& instance_id);
  // Whether the task's run is asked to stay paused; stored so that the
  // instance running it learns of a request taken by another. False when the
  // task has no run under way.
  bool store_pause_request(const std::string& task_id, bool paused);
  std::optional<bool> pause_requested(const std::string& task_id);
  // Takes the runs of instances whose lease lapsed before `alive_since_ms`
  // (or of every other instance, with `all_others`); each is taken once.
  std::vector<std::string> take_orphaned_runs(const std::string& self, std::int64_t alive_since_ms,
                                              bool all_others = false);

  json append_turn(const std::string& task_id, const std::string& role, const json& parts);
  std::optional<json> chat(const std::string& user_id, const std::string& task_id);
  bool delete_turn(const std::string& user_id, const std::string& task_id,
                   const std::string& turn_id);

  std::int64_t append_event(const std::string& task_id, const std::string& data, bool final);
  // Where a new subscriber without a cursor starts: just before the first
  // event of the task's latest run, so an earlier run's end is not replayed.
  std::int64_t latest_run_cursor(const std::string& task_id);
  // The number of the task's newest event (0 when it has none).
  std::int64_t last_event_seq(const std::string& task_id);
  std::vector<StoredEvent> events_after(const std::string& task_id, std::int64_t after_seq);
  // The event that ended the task's latest finished run, if any.
  std::optional<json> last_final_event(const std::string& task_id);

  json search(const std::string& user_id, const std::string& q, const std::string& pasta);
  json recent_summary(const std::string& user_id, int limit);

 private:
  Database& db_;
};

// True for the event that ends a run: no tool name, and a finished status.
bool is_final_event(const json& event);

}  // namespace zavo::cloud
