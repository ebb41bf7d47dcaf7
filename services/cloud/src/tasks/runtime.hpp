#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/instance_lease.hpp"
#include "files/file_access.hpp"
#include "tasks/event_hub.hpp"
#include "tasks/task_store.hpp"
#include "tasks/work_clock.hpp"
#include "util/json.hpp"
#include "zavo/engine/staging.hpp"

// What a run of the agent works with: the changes and questions it stages,
// the decisions it receives, and its view of the task (RunContext). The
// runtime that starts the runs is in task_runtime.hpp.
namespace zavo::cloud {

// Thrown out of a run's blocking calls once the task is cancelled.
class RunCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "task cancelled"; }
};

// Where the files of a user are reached: the worker link or the service's disk.
class FileRouter {
 public:
  virtual ~FileRouter() = default;
  // nullptr while the user's files are only reachable through a link that is down.
  virtual std::shared_ptr<FileAccess> files_for(const std::string& user_id) = 0;
};

// What a run stages and what the user decides: the engine's own types, so
// nothing is copied between the two.
using ChangeSpec = engine::ChangeRequest;
using QuestionSpec = engine::Question;
using Decision = engine::Decision;

struct RunOutcome {
  std::string status = "done";  // done, error or partial
  json detail = json::object();
};

// Where a run stages its changes and questions; the change service
// implements it.
class ChangeStaging {
 public:
  virtual ~ChangeStaging() = default;
  virtual std::string create(const std::string& user_id, const std::string& task_id,
                             const ChangeSpec& spec, bool before_exists,
                             const std::string& before_bytes) = 0;
  virtual std::string create_question(const std::string& user_id, const std::string& task_id,
                                      const QuestionSpec& q) = 0;
  // The run was cancelled: its changes still pending go.
  virtual void cancel_pending(const std::string& task_id) = 0;
  // The decision taken on a change, wherever it was taken; none while pending.
  virtual std::optional<Decision> decision(const std::string& change_id) = 0;
};

// Where staged changes report what became of them: the decision goes to the
// run waiting for it and notices to the task's events. The task runtime
// implements it, so the change service needs nothing else of it.
class ChangeEvents {
 public:
  virtual ~ChangeEvents() = default;
  virtual void deliver(const std::string& task_id, const std::string& change_id,
                       const Decision& d) = 0;
  virtual void publish(const std::string& task_id, json event) = 0;
};

class TaskRuntime;

// What a run of the agent sees of its task. Blocking calls are safe points:
// they wait while the task is paused and throw RunCancelled once it is cancelled.
class RunContext {
 public:
  // `worked_before`: the task's working seconds from its earlier runs.
  RunContext(TaskRuntime& rt, std::string task_id, std::string user_id,
             std::optional<std::string> scope_root, bool audit, std::int64_t worked_before);

  const std::string& task_id() const { return task_id_; }
  const std::string& user_id() const { return user_id_; }
  const std::optional<std::string>& scope_root() const { return scope_root_; }
  bool is_audit() const { return audit_; }
  // The task's newest event when the run began.
  std::int64_t start_cursor() const { return start_cursor_; }
  void set_start_cursor(std::int64_t seq) { start_cursor_ = seq; }

  // User messages not yet taken (the request, then any sent while running).
  std::vector<std::string> take_messages();
  // Tool activity and markers (`tool_name` set); a timestamp is added.
  void emit(json event);
  json add_turn(const std::string& role, const json& parts);
  void update_task(const json& fields);  // performance, verdict, criticidade, ...
  void checkpoint();
  // Stages a change and returns its id. A file path must lie in the work folder.
  std::string stage(const ChangeSpec& spec);
  Decision wait_decision(const std::string& change_id);
  // Stages a question, waits for the answer and returns it.
  std::string ask(const QuestionSpec& q);
  // The user's files; waits in awaiting_worker while the worker link is down.
  std::shared_ptr<FileAccess> files();

  // Runtime side.
  void push_message(std::string text);
  void deliver(const std::string& change_id, const Decision& d);
  void request_pause(bool paused);
  void request_cancel();
  bool cancelled() const { return cancelled_; }
  void wake();
  // The run is over: its working time joins the task's.
  void stop_clock();

 private:
  void set_status(const std::string& status, const json& detail = json::object());
  void record_work_time();
  template <class Pred>
  void wait_until(std::unique_lock<std::mutex>& lock, Pred ready);
  // With mutex_ held; also takes up a pause or resume asked on another instance.
  bool cancelled_elsewhere();

  TaskRuntime& rt_;
  std::string task_id_;
  std::string user_id_;
  std::optional<std::string> scope_root_;
  bool audit_;
  std::int64_t start_cursor_ = 0;
  std::int64_t worked_before_;
  WorkClock work_clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> messages_;
  std::map<std::string, Decision> decisions_;
  bool paused_ = false;
  std::atomic<bool> cancelled_{false};
  std::chrono::steady_clock::time_point next_status_check_{};
  std::string status_ = task_status::kRunning;
};

// Implemented by the agent. `run` works a task until it finishes; it is
// called on a thread of its own.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual RunOutcome run(RunContext& ctx) = 0;
  // An independent review of a finished task, posted as a chat turn.
  virtual RunOutcome audit(RunContext& ctx) = 0;
};

}  // namespace zavo::cloud
