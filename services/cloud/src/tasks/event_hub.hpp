#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "db/event_relay.hpp"
#include "tasks/task_store.hpp"

namespace zavo::cloud {

// Per-task publish/subscribe over the stored event log. A subscriber first
// receives every stored event after its cursor, then live ones, in order and
// without gaps or repeats: both happen under the task's lock. With several
// instances on one database, events another instance stored arrive through
// the relay's announcement and are read back from the log.
class EventHub {
 public:
  using Callback = std::function<void(const StoredEvent&)>;

  explicit EventHub(TaskStore& store) : store_(store) {}

  // Stores the event and delivers it; returns its sequence number.
  std::int64_t publish(const std::string& task_id, const json& event);
  // Callbacks run on the publisher's thread and must not block.
  std::uint64_t subscribe(const std::string& task_id, std::int64_t after_seq, Callback cb);
  void unsubscribe(const std::string& task_id, std::uint64_t id);

  // Set before the server starts; publish announces every event through it.
  void set_relay(EventRelay* relay) { relay_ = relay; }
  // Delivers what the log holds beyond each subscriber's cursor: another
  // instance stored events of this task (every task when `task_id` is empty).
  void catch_up(const std::string& task_id);

 private:
  struct Subscriber {
    Callback cb;
    std::int64_t seen = 0;
  };
  struct Topic {
    std::mutex mutex;
    std::map<std::uint64_t, Subscriber> subscribers;
  };
  std::shared_ptr<Topic> topic(const std::string& task_id);
  std::shared_ptr<Topic> existing(const std::string& task_id);
  // Under the topic's lock: brings every subscriber up to the log, using
  // `fresh` alone when nothing precedes it unseen.
  void deliver(Topic& t, const std::string& task_id, const StoredEvent* fresh);

  TaskStore& store_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Topic>> topics_;
  std::uint64_t next_id_ = 1;
  EventRelay* relay_ = nullptr;
};

}  // namespace zavo::cloud
