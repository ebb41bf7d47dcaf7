#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tasks/task_store.hpp"

namespace zavo::cloud {

// Per-task publish/subscribe over the stored event log. A subscriber first
// receives every stored event after its cursor, then live ones, in order and
// without gaps or repeats: both happen under the task's lock.
class EventHub {
 public:
  using Callback = std::function<void(const StoredEvent&)>;

  explicit EventHub(TaskStore& store) : store_(store) {}

  // Stores the event and delivers it; returns its sequence number.
  std::int64_t publish(const std::string& task_id, const json& event);
  // Callbacks run on the publisher's thread and must not block.
  std::uint64_t subscribe(const std::string& task_id, std::int64_t after_seq, Callback cb);
  void unsubscribe(const std::string& task_id, std::uint64_t id);

 private:
  struct Topic {
    std::mutex mutex;
    std::map<std::uint64_t, Callback> subscribers;
  };
  std::shared_ptr<Topic> topic(const std::string& task_id);

  TaskStore& store_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Topic>> topics_;
  std::uint64_t next_id_ = 1;
};

}  // namespace zavo::cloud
