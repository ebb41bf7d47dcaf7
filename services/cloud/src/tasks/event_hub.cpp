#include "tasks/event_hub.hpp"

namespace zavo::cloud {

std::shared_ptr<EventHub::Topic> EventHub::topic(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto& t = topics_[task_id];
  if (!t) t = std::make_shared<Topic>();
  return t;
}

std::int64_t EventHub::publish(const std::string& task_id, const json& event) {
  auto t = topic(task_id);
  std::lock_guard lock(t->mutex);
  StoredEvent e;
  e.data = event.dump(-1, ' ', false, json::error_handler_t::replace);
  e.final = is_final_event(event);
  e.seq = store_.append_event(task_id, e.data, e.final);
  for (auto& [id, cb] : t->subscribers) cb(e);
  return e.seq;
}

std::uint64_t EventHub::subscribe(const std::string& task_id, std::int64_t after_seq, Callback cb) {
  auto t = topic(task_id);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  std::lock_guard lock(t->mutex);
  for (const auto& e : store_.events_after(task_id, after_seq)) cb(e);
  t->subscribers.emplace(id, std::move(cb));
  return id;
}

void EventHub::unsubscribe(const std::string& task_id, std::uint64_t id) {
  std::shared_ptr<Topic> t;
  {
    std::lock_guard lock(mutex_);
    auto it = topics_.find(task_id);
    if (it == topics_.end()) return;
    t = it->second;
  }
  std::lock_guard lock(t->mutex);
  t->subscribers.erase(id);
  if (t->subscribers.empty()) {
    std::lock_guard outer(mutex_);
    // Drop idle topics so memory follows the live streams, not every task ever seen.
    if (auto it = topics_.find(task_id);
        it != topics_.end() && it->second == t && t.use_count() <= 2) {
      topics_.erase(it);
    }
  }
}

}  // namespace zavo::cloud
