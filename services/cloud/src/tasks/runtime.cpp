#include "tasks/runtime.hpp"

#include <cmath>
#include <thread>

#include "files/scope_store.hpp"
#include "tasks/change_service.hpp"
#include "util/clock.hpp"
#include "zavo/http.hpp"
#include "zavo/log.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

// ---- RunContext ---------------------------------------------------------------

RunContext::RunContext(TaskRuntime& rt, std::string task_id, std::string user_id,
                       std::optional<std::string> scope_root, bool audit,
                       std::int64_t worked_before)
    : rt_(rt),
      task_id_(std::move(task_id)),
      user_id_(std::move(user_id)),
      scope_root_(std::move(scope_root)),
      audit_(audit),
      worked_before_(worked_before) {}

std::vector<std::string> RunContext::take_messages() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(messages_.begin(), messages_.end());
  messages_.clear();
  return out;
}

void RunContext::emit(json event) {
  if (!event.is_object()) return;
  if (!event.contains("status")) event["status"] = task_status::kRunning;
  if (!event.contains("detail") || !event["detail"].is_object()) event["detail"] = json::object();
  rt_.publish(task_id_, std::move(event));
}

json RunContext::add_turn(const std::string& role, const json& parts) {
  return rt_.store_.append_turn(task_id_, role, parts);
}

void RunContext::update_task(const json& fields) { rt_.store_.set_fields(task_id_, fields); }

void RunContext::set_status(const std::string& status, const json& detail) {
  if (audit_ || status_ == status) return;
  status_ = status;
  work_clock_.set_working(status == task_status::kRunning);
  // Kept as the run goes, so a busy task's row shows its time so far.
  record_work_time();
  rt_.publish_status(task_id_, status, detail);
}

void RunContext::record_work_time() {
  rt_.store_.set_fields(
      task_id_, json{{"wall_clock_seconds", worked_before_ + std::llround(work_clock_.seconds())}});
}

void RunContext::stop_clock() {
  std::lock_guard lock(mutex_);
  work_clock_.set_working(false);
  record_work_time();
}

template <class Pred>
void RunContext::wait_until(std::unique_lock<std::mutex>& lock, Pred ready) {
  while (!ready()) {
    if (cancelled_elsewhere()) throw RunCancelled();
    cv_.wait_for(lock, std::chrono::seconds(1));
  }
  if (cancelled_) throw RunCancelled();
}

bool RunContext::cancelled_elsewhere() {
  if (cancelled_) return true;
  // A stop asked on another instance reaches only the stored status; looked
  // at no more than once a second.
  auto now = std::chrono::steady_clock::now();
  if (now < next_status_check_) return false;
  next_status_check_ = now + std::chrono::seconds(1);
  if (rt_.store_.status(user_id_, task_id_) ==
      std::optional<std::string>(task_status::kCancelled)) {
    cancelled_ = true;
  }
  // So does a pause or resume: the stored request is the one in force.
  if (auto paused = rt_.store_.pause_requested(task_id_)) paused_ = *paused;
  return cancelled_;
}

void RunContext::checkpoint() {
  std::unique_lock lock(mutex_);
  if (cancelled_elsewhere()) throw RunCancelled();
  if (!paused_) return;
  std::string before = status_;
  set_status(task_status::kPaused);
  wait_until(lock, [&] { return !paused_; });
  set_status(before == task_status::kPaused ? task_status::kRunning : before);
}

std::string RunContext::stage(const ChangeSpec& spec) {
  checkpoint();
  ChangeSpec s = spec;
  bool before_exists = false;
  std::string before;
  if (s.file_path) {
    auto scope = rt_.scopes_.get(user_id_);
    auto confined = scope ? paths::confine(*s.file_path, scope->roots()) : std::nullopt;
    if (!confined) {
      throw std::invalid_argument("caminho fora da pasta de trabalho: " + *s.file_path);
    }
    s.file_path = confined->string();
    auto current = files()->read(*s.file_path);
    before_exists = current.has_value();
    before = current.value_or("");
  }
  std::string id = rt_.staging_->create(user_id_, task_id_, s, before_exists, before);
  emit(json{
      {"tool_name", s.tool_name},
      {"status", task_status::kAwaitingConfirmation},
      {"verb_human", "Aguardando sua aprovação"},
      {"detail", {{"change_id", id}, {"path", s.file_path ? json(*s.file_path) : json(nullptr)}}}});
  return id;
}

Decision RunContext::wait_decision(const std::string& change_id) {
  std::unique_lock lock(mutex_);
  // A decision taken on another instance reaches only the database.
  auto decided = [&] {
    if (decisions_.contains(change_id)) return true;
    auto d = rt_.staging_->decision(change_id);
    if (d) decisions_[change_id] = *d;
    return d.has_value();
  };
  if (!decided()) {
    set_status(task_status::kAwaitingConfirmation);
    wait_until(lock, decided);
  }
  Decision d = decisions_[change_id];
  decisions_.erase(change_id);
  set_status(task_status::kRunning);
  return d;
}

std::string RunContext::ask(const QuestionSpec& q) {
  checkpoint();
  std::string id = rt_.staging_->create_question(user_id_, task_id_, q);
  {
    std::lock_guard lock(mutex_);
    set_status(task_status::kAwaitingConfirmation);
  }
  emit(json{{"tool_name", q.tool_name},
            {"status", task_status::kAwaitingConfirmation},
            {"verb_human", "Aguardando sua resposta"},
            {"detail",
             {{"change_id", id},
              {"question", q.question},
              {"options", q.options},
              {"allow_free_text", q.allow_free_text},
              {"path", q.path ? json(*q.path) : json(nullptr)}}}});
  Decision d = wait_decision(id);
  return d.status == "answered" ? d.answer : std::string();
}

std::shared_ptr<FileAccess> RunContext::files() {
  auto f = rt_.files_.files_for(user_id_);
  if (f) return f;
  std::unique_lock lock(mutex_);
  std::string before = status_;
  set_status(task_status::kAwaitingWorker);
  while (!(f = rt_.files_.files_for(user_id_))) {
    if (cancelled_elsewhere()) throw RunCancelled();
    cv_.wait_for(lock, std::chrono::seconds(1));
  }
  set_status(before == task_status::kAwaitingWorker ? task_status::kRunning : before);
  return f;
}

void RunContext::push_message(std::string text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(std::move(text));
  cv_.notify_all();
}

void RunContext::deliver(const std::string& change_id, const Decision& d) {
  std::lock_guard lock(mutex_);
  decisions_[change_id] = d;
  cv_.notify_all();
}

void RunContext::request_pause(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
  cv_.notify_all();
}

void RunContext::request_cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  cv_.notify_all();
}

void RunContext::wake() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

// ---- TaskRuntime ----------------------------------------------------------------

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
  RunOutcome audit(RunContext&) override { return RunOutcome{task_status::kError, {}}; }
};

}  // namespace

TaskRuntime::TaskRuntime(TaskStore& store, EventHub& hub, FileRouter& files, ScopeStore& scopes)
    : store_(store), hub_(hub), files_(files), scopes_(scopes) {}

TaskRuntime::~TaskRuntime() { shutdown(); }

void TaskRuntime::shutdown() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (auto& [id, ctx] : runs_) ctx->request_cancel();
  idle_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return runs_.empty(); });
}

void TaskRuntime::set_runner(std::shared_ptr<TaskRunner> runner) {
  std::lock_guard lock(mutex_);
  runner_ = std::move(runner);
}

std::shared_ptr<RunContext> TaskRuntime::find(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(task_id);
  return it == runs_.end() ? nullptr : it->second;
}

bool TaskRuntime::running(const std::string& task_id) { return find(task_id) != nullptr; }

void TaskRuntime::publish(const std::string& task_id, json event) {
  if (!event.contains("timestamp")) event["timestamp"] = now_iso();
  hub_.publish(task_id, event);
}

void TaskRuntime::publish_status(const std::string& task_id, const std::string& status,
                                 const json& detail) {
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
  if (auto ctx = find(task_id); ctx && !ctx->is_audit()) {
    ctx->push_message(message);
    return;
  }
  launch(user_id, task_id, message, false);
}

void TaskRuntime::audit(const std::string& user_id, const std::string& task_id) {
  {
    std::lock_guard lock(mutex_);
    if (!runner_)
      throw http::HttpError(503, "A auditoria independente não está disponível neste servidor.");
    if (runs_.contains(task_id)) throw http::HttpError(409, "A tarefa ainda está em execução.");
  }
  launch(user_id, task_id, {}, true);
}

std::optional<std::int64_t> TaskRuntime::audit_cursor(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(task_id);
  if (it == runs_.end() || !it->second->is_audit()) return std::nullopt;
  return it->second->start_cursor();
}

void TaskRuntime::launch(const std::string& user_id, const std::string& task_id,
                         const std::string& message, bool audit) {
  auto task = store_.get(user_id, task_id);
  if (!task) throw http::HttpError(404, "Tarefa não encontrada.");
  std::optional<std::string> root;
  if ((*task)["scope_root_path"].is_string()) root = (*task)["scope_root_path"].get<std::string>();
  auto ctx = std::make_shared<RunContext>(*this, task_id, user_id, root, audit,
                                          store_.wall_clock_seconds(task_id));
  ctx->set_start_cursor(store_.last_event_seq(task_id));
  if (!message.empty()) ctx->push_message(message);
  std::shared_ptr<TaskRunner> runner;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) throw http::HttpError(503, "O serviço está sendo encerrado.");
    if (runs_.contains(task_id)) throw http::HttpError(409, "A tarefa já está em execução.");
    runs_[task_id] = ctx;
    runner = runner_ ? runner_ : std::make_shared<NoAgentRunner>();
    if (!audit) {
      store_.claim_run(task_id, instance_id_);
      publish_status(task_id, task_status::kRunning, json::object());
    }
  }
  std::thread([this, ctx, runner] {
    RunOutcome out;
    try {
      out = ctx->is_audit() ? runner->audit(*ctx) : runner->run(*ctx);
    } catch (const RunCancelled&) {
      out.status = task_status::kCancelled;
    } catch (const std::exception& e) {
      log::error("run_failed", {{"task_id", ctx->task_id()}, {"error", e.what()}});
      // The details stay in the log; the user learns that the run broke on
      // our side rather than seeing a bare error.
      out = RunOutcome{
          task_status::kError,
          json{{"reason", "internal_error"},
               {"verb_human", "falha interna do serviço; os detalhes ficaram no registro"}}};
    }
    if (ctx->cancelled()) out.status = task_status::kCancelled;
    if (!task_status::is_terminal(out.status)) out.status = task_status::kError;
    try {
      ctx->stop_clock();
    } catch (const std::exception& e) {
      log::error("run_time_not_recorded", {{"task_id", ctx->task_id()}, {"error", e.what()}});
    }
    std::lock_guard lock(mutex_);
    runs_.erase(ctx->task_id());
    if (!ctx->is_audit()) {
      try {
        if (out.status == task_status::kCancelled && staging_ != nullptr) {
          staging_->cancel_pending(ctx->task_id());
        }
        // An instance that took this run for cut short has ended it already;
        // a stop asked on another instance was published there.
        bool ours = store_.release_run(ctx->task_id(), instance_id_);
        auto owner = store_.owner(ctx->task_id());
        bool stopped_elsewhere = owner && out.status == task_status::kCancelled &&
                                 store_.status(*owner, ctx->task_id()) ==
                                     std::optional<std::string>(task_status::kCancelled);
        if (ours && owner && !stopped_elsewhere) {
          publish_status(ctx->task_id(), out.status, out.detail);
        }
      } catch (const std::exception& e) {
        log::error("run_end_not_recorded", {{"task_id", ctx->task_id()}, {"error", e.what()}});
      }
    } else {
      // The audit's events form a run of their own: it ends, like any run,
      // with the task's final status, repeated as it was so the result stays.
      try {
        if (auto last = store_.last_final_event(ctx->task_id())) {
          last->erase("timestamp");
          publish(ctx->task_id(), std::move(*last));
        }
      } catch (const std::exception& e) {
        log::error("audit_end_not_recorded", {{"task_id", ctx->task_id()}, {"error", e.what()}});
      }
    }
    idle_cv_.notify_all();
  }).detach();
}

void TaskRuntime::pause(const std::string& user_id, const std::string& task_id) {
  auto status = store_.status(user_id, task_id);
  if (!status) throw http::HttpError(404, "Tarefa não encontrada.");
  auto ctx = find(task_id);
  if (ctx && ctx->is_audit()) throw http::HttpError(409, "A tarefa não está em execução.");
  // Stored first, so that the run's next look at the database agrees; when
  // the run is on another instance, that look is how it learns of it.
  if (task_status::is_terminal(*status) || !store_.store_pause_request(task_id, true)) {
    throw http::HttpError(409, "A tarefa não está em execução.");
  }
  if (ctx) ctx->request_pause(true);
}

void TaskRuntime::resume(const std::string& user_id, const std::string& task_id) {
  auto status = store_.status(user_id, task_id);
  if (!status) throw http::HttpError(404, "Tarefa não encontrada.");
  auto ctx = find(task_id);
  if (ctx && ctx->is_audit()) throw http::HttpError(409, "A tarefa não está em execução.");
  if (!store_.store_pause_request(task_id, false)) {
    throw http::HttpError(409, "A tarefa não está em execução.");
  }
  if (ctx) ctx->request_pause(false);
}

void TaskRuntime::cancel(const std::string& user_id, const std::string& task_id) {
  auto status = store_.status(user_id, task_id);
  if (!status) throw http::HttpError(404, "Tarefa não encontrada.");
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
  if (auto ctx = find(task_id)) ctx->request_cancel();
}

void TaskRuntime::deliver(const std::string& task_id, const std::string& change_id,
                          const Decision& d) {
  if (auto ctx = find(task_id)) ctx->deliver(change_id, d);
}

void TaskRuntime::recover() {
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
