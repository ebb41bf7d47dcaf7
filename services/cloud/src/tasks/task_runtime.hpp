#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tasks/event_hub.hpp"
#include "tasks/runtime.hpp"
#include "tasks/task_store.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

class ScopeStore;

// The runs of this instance: starts them on threads of their own, hands them
// the user's messages and decisions, and records how each ended. Refusals are
// DomainErrors (NotFound, Conflict, Unavailable).
class TaskRuntime final : public ChangeEvents {
 public:
  TaskRuntime(TaskStore& store, EventHub& hub, FileRouter& files, ScopeStore& scopes);
  ~TaskRuntime() override;
  // Cancels every run and waits (bounded) for their threads; idempotent.
  void shutdown();

  void set_runner(std::shared_ptr<TaskRunner> runner);
  // The staging side of the change service, which itself reports back
  // through ChangeEvents; set once, before any run starts.
  void set_staging(ChangeStaging* staging) { staging_ = staging; }

  // Starts a run, or hands the message to the run already under way.
  void submit(const std::string& user_id, const std::string& task_id, const std::string& message);
  void audit(const std::string& user_id, const std::string& task_id);
  // Where the events of a running audit begin. An audit publishes no status
  // of its own, so until its first event the stored events still end with
  // the previous run's final one.
  std::optional<std::int64_t> audit_cursor(const std::string& task_id);
  void pause(const std::string& user_id, const std::string& task_id);
  void resume(const std::string& user_id, const std::string& task_id);
  void cancel(const std::string& user_id, const std::string& task_id);
  void forget(const std::string& task_id);  // the task was deleted
  void deliver(const std::string& task_id, const std::string& change_id,
               const Decision& d) override;
  bool running(const std::string& task_id);
  // Runs and audits on this instance's threads now.
  std::size_t running_count();

  // Tasks left unfinished by a previous process end as `partial`.
  void recover();
  // Tasks run by an instance whose lease lapsed end as `partial`, each by one
  // of the instances still alive.
  void recover_orphans(std::int64_t alive_since_ms);
  // The instance recorded as running this process's tasks.
  void set_instance(std::string id) { instance_id_ = std::move(id); }
  // Records a status change and publishes it as a status event.
  void publish_status(const std::string& task_id, const std::string& status, const json& detail);
  void publish(const std::string& task_id, json event) override;
  void wake_all();  // the worker link changed

 private:
  friend class RunContext;

  // Registers a run and starts its thread; throws NotFound, Conflict or
  // Unavailable when it cannot.
  void start(const std::string& user_id, const std::string& task_id, const std::string& message,
             bool audit);
  // The end of a run, on its thread: the outcome recorded and published.
  void finish(const std::shared_ptr<RunContext>& ctx, RunOutcome out);
  // With mutex_ held.
  void record_run_end(const RunContext& ctx, const RunOutcome& out);
  void record_audit_end(const RunContext& ctx);
  std::shared_ptr<RunContext> find(const std::string& task_id);

  TaskStore& store_;
  EventHub& hub_;
  FileRouter& files_;
  ScopeStore& scopes_;
  ChangeStaging* staging_ = nullptr;
  std::string instance_id_;
  std::mutex mutex_;
  std::condition_variable idle_cv_;
  std::shared_ptr<TaskRunner> runner_;
  std::map<std::string, std::shared_ptr<RunContext>> runs_;
  bool stopping_ = false;
};

}  // namespace zavo::cloud
