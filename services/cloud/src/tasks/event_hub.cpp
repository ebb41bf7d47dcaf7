/*
 * Appends each task event to the stored log and hands it to that task's subscribers in sequence
 * order. Publishing, replaying to a new subscriber and catching up with another instance all run
 * under the topic's lock, and all but the replay go through one delivery routine driven by each
 * subscriber's cursor. The map's mutex guards only the topic table and the id counter.
 * Unsubscribing takes it while holding a topic's lock, so nothing here may lock a topic while
 * holding the map's mutex.
 */
#include "tasks/event_hub.hpp"

#include <algorithm>
#include <cstdint>

namespace zavo::cloud {

std::shared_ptr<EventHub::Topic> EventHub::topic(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto& t = topics_[task_id];
  if (!t) t = std::make_shared<Topic>();
  return t;
}

std::shared_ptr<EventHub::Topic> EventHub::existing(const std::string& task_id) {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(task_id);
  return it == topics_.end() ? nullptr : it->second;
}

void EventHub::deliver(Topic& t, const std::string& task_id, const StoredEvent* fresh) {
  if (t.subscribers.empty()) return;
  // Finds the lowest cursor to decide whether the log must be read. With fresh event 8 and cursors
  // 7 and 5, `behind` is 5, so events 6 to 8 are loaded and the subscriber at 7 skips the first
  // two. If no cursor is below 7, event 8 is used without a query.
  std::int64_t behind = fresh != nullptr ? fresh->seq - 1 : INT64_MAX;
  for (const auto& [id, s] : t.subscribers) behind = std::min(behind, s.seen);
  std::vector<StoredEvent> events;
  if (fresh != nullptr && behind >= fresh->seq - 1) {
    events.push_back(*fresh);
  } else {
    events = store_.events_after(task_id, behind);
  }
  for (auto& [id, s] : t.subscribers) {
    for (const auto& e : events) {
      if (e.seq <= s.seen) continue;
      s.cb(e);
      // The cursor moves only after the callback returns, so an event whose callback threw still
      // counts as unseen.
      s.seen = e.seq;
    }
  }
}

std::int64_t EventHub::publish(const std::string& task_id, const json& event) {
  auto t = topic(task_id);
  std::lock_guard lock(t->mutex);
  StoredEvent e;
  // Invalid UTF-8 is replaced here; the default handler would throw and the event would be lost.
  e.data = event.dump(-1, ' ', false, json::error_handler_t::replace);
  e.final = is_final_event(event);
  // Appending under the topic's lock keeps delivery in the order of the sequence numbers.
  e.seq = store_.append_event(task_id, e.data, e.final);
  deliver(*t, task_id, &e);
  if (relay_ != nullptr) relay_->announce(task_id);
  return e.seq;
}

void EventHub::catch_up(const std::string& task_id) {
  // Copies the shared pointers so that the map's mutex is free again before a topic is locked.
  std::vector<std::pair<std::string, std::shared_ptr<Topic>>> topics;
  if (task_id.empty()) {
    std::lock_guard lock(mutex_);
    topics.assign(topics_.begin(), topics_.end());
  } else if (auto t = existing(task_id)) {
    topics.emplace_back(task_id, std::move(t));
  }
  for (auto& [id, t] : topics) {
    std::lock_guard lock(t->mutex);
    deliver(*t, id, nullptr);
  }
}

std::uint64_t EventHub::subscribe(const std::string& task_id, std::int64_t after_seq, Callback cb) {
  auto t = topic(task_id);
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
  }
  std::lock_guard lock(t->mutex);
  Subscriber s{std::move(cb), after_seq};
  for (const auto& e : store_.events_after(task_id, after_seq)) {
    s.cb(e);
    s.seen = e.seq;
  }
  t->subscribers.emplace(id, std::move(s));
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
      // The two expected references are the map's and this function's own. A third belongs to a
      // call that has fetched the topic and may be about to subscribe; erasing it then would leave
      // that subscriber on a topic publishers no longer find.
      topics_.erase(it);
    }
  }
}

}  // namespace zavo::cloud
