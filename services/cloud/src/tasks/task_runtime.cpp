/*
 * Keeps the runs of one server process in runs_, guarded by mutex_, and carries a task from
 * request to recorded end. submit() and audit() go through start(), which registers a context and
 * launches a detached thread; there run_to_end() turns the runner's result or exception into an
 * outcome, and finish() removes the context and records the end. Claims and pause requests also go
 * into the database, where other instances can see them. Since mutex_ is not recursive, methods
 * that lock it, find() among them, must not be called while it is held.
 */
#include "tasks/task_runtime.hpp"

#include <thread>

#include "util/clock.hpp"
#include "util/domain_error.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

// Stands in while no agent is installed: the task ends with a clear message
// instead of waiting forever.
class NoAgentRunner final : public TaskRunner {
 public:
  RunOutcome run(RunContext& ctx) override {
    const char* text =
        "Nenhum agente está configurado neste servidor; a tarefa não pôde ser executada.";
    ctx.take_messages();
    ctx.add_turn("agent", json::array({json{{"type", "model_error"}, {"text", text}}}));
    return RunOutcome{task_status::kError, json{{"reason", text}, {"error_kind", "sem_agente"}}};
  }
  // audit() refuses while no runner is set, so this is reached only if the runner is taken away
  // before start() reads it. finish() does not use the outcome of an audit.
  RunOutcome audit(RunContext&) override { return RunOutcome{task_status::kError, {}}; }
};

// Works the run to its end; whatever it throws becomes its outcome.
RunOutcome run_to_end(TaskRunner& runner, RunContext& ctx) {
  try {
    return ctx.is_audit() ? runner.audit(ctx) : runner.run(ctx);
  } catch (const RunCancelled&) {
    // A handler of its own lets a stop end as cancelled without being logged as a failed run.
    return RunOutcome{task_status::kCancelled, json::object()};
  } catch (const std::exception& e) {
    log::error("run_failed", {{"task_id", ctx.task_id()}, {"error", e.what()}});
    // The details stay in the log; the user learns that the run broke on our
    // side rather than seeing a bare error.
    return RunOutcome{
        task_status::kError,
        json{{"reason", "internal_error"},
             {"verb_human", "falha interna do serviço; os detalhes ficaram no registro"}}};
  }
}

}  // namespace

TaskRuntime::TaskRuntime(TaskStore& store, EventHub& hub, FileRouter& files, ScopeStore& scopes)
    : store_(store), hub_(hub), files_(files), scopes_(scopes) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::shutdown() {
  std::unique_lock lock(mutex_);
  // Set under the same lock in which start() tests it, so no run can register once the loop below
  // has cancelled the present ones.
  stopping_ = true;
  for (auto& [id, ctx] : runs_) ctx->request_cancel();
  // The wait releases mutex_, which finish() needs to remove its run. With no runs left the
  // condition holds at once, so a second call returns immediately.
  idle_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.empty(); });
}

// A run keeps its own pointer to the runner it started with, so a new one serves only the runs
// started afterwards.
void TaskRuntime::set_runner(std::shared_ptr<TaskRunner> runner) {
  std::lock_guard lock(mutex_);
  runner_ = std::move(runner);
}

std::shared_ptr<RunContext> TaskRuntime::find(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(task_id);
  // The shared pointer keeps the context alive for the caller even if finish() removes it from the
  // map right after the lock is gone.
  return it == runs_.end() ? nullptr : it->second;
}

bool TaskRuntime::running(const std::string& task_id) { return find(task_id) != nullptr; }

std::size_t TaskRuntime::running_count() {
  std::lock_guard lock(mutex_);
  return runs_.size();
}

void TaskRuntime::publish(const std::string& task_id, json event) {
  if (!event.contains("timestamp")) event["timestamp"] = now_iso();
  hub_.publish(task_id, event);
}

void TaskRuntime::publish_status(const std::string& task_id, const std::string& status,
                                 const json& detail) {
  // The status is stored before the event goes out, so whoever reacts to the event finds the new
  // status in the database. An empty tool_name with a terminal status is what is_final_event()
  // takes for the end of a run.
  store_.set_status(task_id, status);
  json event{{"tool_name", ""},
             {"status", status},
             {"detail", detail.is_object() ? detail : json::object()}};
  // The live views read the step's description from the event itself.
  if (auto it = event["detail"].find("verb_human");
      it != event["detail"].end() && it->is_string()) {
    event["verb_human"] = *it;
  }
  publish(task_id, std::move(event));
}

void TaskRuntime::submit(const std::string& user_id, const std::string& task_id,
                         const std::string& message) {
  // A running audit takes no messages: the call falls through to start(), which finds the task
  // registered and throws Conflict.
  if (auto ctx = find(task_id); ctx && !ctx->is_audit()) {
    ctx->push_message(message);
    return;
  }
  start(user_id, task_id, message, false);
}

void TaskRuntime::audit(const std::string& user_id, const std::string& task_id) {
  {
    std::lock_guard lock(mutex_);
    if (!runner_) throw Unavailable("A auditoria independente não está disponível neste servidor.");
    // Checked here for an early refusal; start() checks again under the lock that registers the
    // run, since another may begin in between.
    if (runs_.contains(task_id)) throw Conflict("A tarefa ainda está em execução.");
  }
  start(user_id, task_id, {}, true);
}

std::optional<std::int64_t> TaskRuntime::audit_cursor(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(task_id);
  if (it == runs_.end() || !it->second->is_audit()) return std::nullopt;
  return it->second->start_cursor();
}

void TaskRuntime::start(const std::string& user_id, const std::string& task_id,
                        const std::string& message, bool audit) {
  auto task = store_.get(user_id, task_id);
  if (!task) throw NotFound("Tarefa não encontrada.");
  std::optional<std::string> root;
  if ((*task)["scope_root_path"].is_string()) root = (*task)["scope_root_path"].get<std::string>();
  auto ctx = std::make_shared<RunContext>(*this, task_id, user_id, root, audit,
                                          store_.wall_clock_seconds(task_id));
  // Read before the run can publish anything, so the run's own events have higher numbers: with 7
  // stored, they begin at 8 or later.
  ctx->set_start_cursor(store_.last_event_seq(task_id));
  if (!message.empty()) ctx->push_message(message);
  std::shared_ptr<TaskRunner> runner;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw Unavailable("O serviço está sendo encerrado.");
    if (runs_.contains(task_id)) throw Conflict("A tarefa já está em execução.");
    runs_[task_id] = ctx;
    runner = runner_ ? runner_ : std::make_shared<NoAgentRunner>();
    // An audit neither claims the task nor changes its status, so the earlier result stays in
    // place. For a normal run both happen before the thread exists, which puts the running event
    // ahead of whatever the runner publishes.
    if (!audit) {
      store_.claim_run(task_id, instance_id_);
      publish_status(task_id, task_status::kRunning, json::object());
    }
  }
  // The lambda holds its own references to the context and the runner. The thread is detached, so
  // shutdown() learns of its end from runs_ becoming empty rather than from a join.
  std::thread([this, ctx, runner] { finish(ctx, run_to_end(*runner, *ctx)); }).detach();
}

void TaskRuntime::finish(const std::shared_ptr<RunContext>& ctx, RunOutcome out) {
  // A stop outweighs the runner's answer: a run that returns done after being cancelled is still
  // recorded as cancelled.
  if (ctx->cancelled()) out.status = task_status::kCancelled;
  // A status such as running would leave the task busy with no thread behind it.
  if (!task_status::is_terminal(out.status)) out.status = task_status::kError;
  try {
    ctx->stop_clock();
  } catch (const std::exception& e) {
    log::error("run_time_not_recorded", {{"task_id", ctx->task_id()}, {"error", e.what()}});
  }
  // Held from the removal to the recorded end, so a new run of the same task cannot publish
  // running before this one's final status.
  std::lock_guard lock(mutex_);
  runs_.erase(ctx->task_id());
  if (ctx->is_audit()) {
    record_audit_end(*ctx);
  } else {
    record_run_end(*ctx, out);
  }
  idle_cv_.notify_all();
}

void TaskRuntime::record_run_end(const RunContext& ctx, const RunOutcome& out) {
  try {
    if (out.status == task_status::kCancelled && staging_ != nullptr) {
      staging_->cancel_pending(ctx.task_id());
    }
    // An instance that took this run for cut short has ended it already;
    // a stop asked on another instance was published there.
    bool ours = store_.release_run(ctx.task_id(), instance_id_);
    // A task deleted during its run has no owner any more, and then no final event is published.
    auto owner = store_.owner(ctx.task_id());
    bool stopped_elsewhere =
        owner && out.status == task_status::kCancelled &&
        store_.status(*owner, ctx.task_id()) == std::optional<std::string>(task_status::kCancelled);
    if (ours && owner && !stopped_elsewhere) publish_status(ctx.task_id(), out.status, out.detail);
  } catch (const std::exception& e) {
    log::error("run_end_not_recorded", {{"task_id", ctx.task_id()}, {"error", e.what()}});
  }
}

void TaskRuntime::record_audit_end(const RunContext& ctx) {
  // The audit's events form a run of their own: it ends, like any run, with
  // the task's final status, repeated as it was so the result stays.
  try {
    if (auto last = store_.last_final_event(ctx.task_id())) {
      // Removed so that publish() stamps the repeated event with the present time.
      last->erase("timestamp");
      publish(ctx.task_id(), std::move(*last));
    }
  } catch (const std::exception& e) {
    log::error("audit_end_not_recorded", {{"task_id", ctx.task_id()}, {"error", e.what()}});
  }
}

void TaskRuntime::pause(const std::string& user_id, const std::string& task_id) {
  // Looked up with the user's id, so a task of someone else is reported as not found.
  auto status = store_.status(user_id, task_id);
  if (!status) throw NotFound("Tarefa não encontrada.");
  auto ctx = find(task_id);
  if (ctx && ctx->is_audit()) throw Conflict("A tarefa não está em execução.");
  // Stored first, so that the run's next look at the database agrees; when
  // the run is on another instance, that look is how it learns of it.
  if (task_status::is_terminal(*status) || !store_.store_pause_request(task_id, true)) {
    throw Conflict("A tarefa não está em execução.");
  }
  if (ctx) ctx->request_pause(true);
}

void TaskRuntime::resume(const std::string& user_id, const std::string& task_id) {
  auto status = store_.status(user_id, task_id);
  if (!status) throw NotFound("Tarefa não encontrada.");
  auto ctx = find(task_id);
  if (ctx && ctx->is_audit()) throw Conflict("A tarefa não está em execução.");
  if (!store_.store_pause_request(task_id, false)) {
    throw Conflict("A tarefa não está em execução.");
  }
  if (ctx) ctx->request_pause(false);
}

void TaskRuntime::cancel(const std::string& user_id, const std::string& task_id) {
  auto status = store_.status(user_id, task_id);
  if (!status) throw NotFound("Tarefa não encontrada.");
  // Here the run is merely asked to stop; finish() publishes the final status once its thread
  // ends. Without a local run the status is published below, and an instance that is working on
  // the task finds it when recording its own end.
  if (auto ctx = find(task_id)) {
    ctx->request_cancel();
    return;
  }
  if (!task_status::is_terminal(*status)) {
    std::lock_guard lock(mutex_);
    if (staging_ != nullptr) staging_->cancel_pending(task_id);
    publish_status(task_id, task_status::kCancelled, json::object());
  }
}

void TaskRuntime::forget(const std::string& task_id) {
  // No status is published here; the run ends on its thread as usual.
  if (auto ctx = find(task_id)) ctx->request_cancel();
}

void TaskRuntime::deliver(const std::string& task_id, const std::string& change_id,
                          const Decision& d) {
  if (auto ctx = find(task_id)) ctx->deliver(change_id, d);
}

void TaskRuntime::recover() {
  // With the last argument true the time limit is ignored and the claims of other instances go
  // whatever their heartbeat. busy_tasks() then also yields pending tasks, and runs_ is not
  // consulted, so this belongs before the first run starts.
  store_.take_orphaned_runs(instance_id_, 0, true);
  for (const auto& [task_id, user_id] : store_.busy_tasks()) {
    publish_status(task_id, task_status::kPartial,
                   json{{"reason", "O serviço foi reiniciado durante a execução desta tarefa."}});
  }
}

void TaskRuntime::recover_orphans(std::int64_t alive_since_ms) {
  for (const auto& task_id : store_.take_orphaned_runs(instance_id_, alive_since_ms)) {
    auto user = store_.owner(task_id);
    auto status = user ? store_.status(*user, task_id) : std::nullopt;
    // The claim is already gone, but the task may have been deleted, have ended, or have been
    // started again on this instance; in those cases its status is left alone.
    if (!status || task_status::is_terminal(*status) || running(task_id)) continue;
    log::info("orphaned_run_ended", {{"task_id", task_id}});
    publish_status(
        task_id, task_status::kPartial,
        json{{"reason",
              "A instância do serviço que executava esta tarefa parou durante a execução."}});
  }
}

void TaskRuntime::wake_all() {
  std::lock_guard lock(mutex_);
  for (auto& [id, ctx] : runs_) ctx->wake();
}

}  // namespace zavo::cloud
