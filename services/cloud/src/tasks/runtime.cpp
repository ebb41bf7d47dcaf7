/*
 * Carries a run's side of its task: it blocks the run for pauses, user decisions and unreachable
 * files, and keeps the stored status and working time in step. The run's thread waits on one
 * condition variable, while other threads change flags, messages and decisions under the same
 * mutex and notify it. Waits also wake every second, because requests made on another instance
 * show up only in the database. A change is staged first and waited for separately by its id; a
 * question does both in one call. Cancellation leaves the waits as an exception that unwinds the
 * run.
 */
#include "tasks/runtime.hpp"

#include <cmath>

#include "files/scope_store.hpp"
#include "tasks/task_runtime.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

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

// Anything but an object is dropped. A missing status becomes running, and a detail that is absent
// or not an object becomes an empty one, so published events have a uniform shape.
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

// Call with mutex_ held. An audit never changes the task's status, and repeating the current
// status writes and publishes nothing.
void RunContext::set_status(const std::string& status, const json& detail) {
  if (audit_ || status_ == status) return;
  status_ = status;
  work_clock_.set_working(status == task_status::kRunning);
  // Kept as the run goes, so a busy task's row shows its time so far.
  record_work_time();
  rt_.publish_status(task_id_, status, detail);
}

void RunContext::record_work_time() {
  // Writes a total, not an increment, so recording again cannot count time twice: 120 seconds from
  // earlier runs plus 45.6 in this one stores 166.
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
  // `ready` runs with the lock held. The check after the loop lets a cancellation win when it
  // arrives together with the awaited condition.
  while (!ready()) {
    if (cancelled_elsewhere()) throw RunCancelled();
    cv_.wait_for(lock, std::chrono::seconds(1));
  }
  if (cancelled_) throw RunCancelled();
}

// Once cancelled_ is true it stays true. Between two database checks the local flags alone decide,
// so frequent checkpoints stay cheap.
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
  // Restores the status from before the pause. If that was already paused, running is used, or the
  // task would still show as paused after resuming.
  set_status(before == task_status::kPaused ? task_status::kRunning : before);
}

std::string RunContext::stage(const ChangeSpec& spec) {
  // Nothing is staged while the task is paused or after it is cancelled.
  checkpoint();
  ChangeSpec s = spec;
  bool before_exists = false;
  std::string before;
  if (s.file_path) {
    auto scope = rt_.scopes_.get(user_id_);
    // A user without a work folder and a path outside its roots both end as nullopt and are
    // refused. From here on the confined path replaces the requested one, for the read and for the
    // staged record.
    auto confined = scope ? paths::confine(*s.file_path, scope->roots()) : std::nullopt;
    if (!confined) {
      throw std::invalid_argument("caminho fora da pasta de trabalho: " + *s.file_path);
    }
    s.file_path = confined->string();
    // files() may lock mutex_ itself, so the lock must not be held here.
    auto current = files()->read(*s.file_path);
    // An absent file and an empty one both give empty bytes; this flag tells them apart.
    before_exists = current.has_value();
    before = current.value_or("");
  }
  std::string id = rt_.staging_->create(user_id_, task_id_, s, before_exists, before);
  // Only an event goes out here. The task's own status changes in wait_decision, so a run can
  // stage several changes before it waits.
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
  // A decision that came before the wait is found at once, without passing through the awaiting
  // status.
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
  // Any outcome other than an answer, such as a rejection, gives the caller an empty string.
  return d.status == "answered" ? d.answer : std::string();
}

std::shared_ptr<FileAccess> RunContext::files() {
  auto f = rt_.files_.files_for(user_id_);
  if (f) return f;
  std::unique_lock lock(mutex_);
  std::string before = status_;
  set_status(task_status::kAwaitingWorker);
  // The router is asked again on each pass. A pause arriving during this wait takes effect only at
  // the next checkpoint, since the loop looks for cancellation alone.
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

// The decision is kept even if the run is not waiting yet; wait_decision picks it up later.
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

// Only raises the flag; the run's own thread stops when it next checks it.
void RunContext::request_cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  cv_.notify_all();
}

// Changes no state; it makes a waiting run test its condition now rather than at the next
// one-second tick.
void RunContext::wake() {
  std::lock_guard lock(mutex_);
  cv_.notify_all();
}

}  // namespace zavo::cloud
