#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zavo::cloud {

// Tells the other instances on the same database that a task has new stored
// events, and hears what they announce. Announcements carry no event: the
// hearer reads the events from the database, so a lost one costs only delay
// until the next.
class EventRelay {
 public:
  virtual ~EventRelay() = default;
  virtual void announce(const std::string& task_id) = 0;
};

// PostgreSQL LISTEN/NOTIFY on a dedicated connection; `heard` runs on the
// listening thread for announcements of other instances (and after a lost
// connection comes back, with an empty task id: anything may have been missed).
std::unique_ptr<EventRelay> open_postgres_relay(const std::string& url,
                                                std::function<void(const std::string&)> heard);

}  // namespace zavo::cloud
