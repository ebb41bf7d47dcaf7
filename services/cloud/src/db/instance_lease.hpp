#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "db/database.hpp"

namespace zavo::cloud {

// Who this instance is among those sharing a database, and how often it
// renews its lease. A lease not renewed for three beats belongs to an
// instance that died.
struct InstanceIdentity {
  std::string id;
  std::chrono::milliseconds beat = std::chrono::seconds(5);
  // Leases renewed since this moment (epoch ms) are alive.
  [[nodiscard]] std::int64_t alive_since_ms() const;
};

// This instance's row in `service_instances`, renewed every `beat` while it
// lives and removed when it stops. A row not renewed for three beats belongs
// to an instance that died. `on_beat` runs after each renewal, on the lease's
// thread: where the others look for the work of instances that died.
class InstanceLease {
 public:
  InstanceLease(Database& db, InstanceIdentity self, std::function<void()> on_beat = {});
  ~InstanceLease();
  InstanceLease(const InstanceLease&) = delete;
  InstanceLease& operator=(const InstanceLease&) = delete;

  // Whether another instance renewed its lease recently: then the busy tasks
  // and half-applied changes in the database may be its own, still at work.
  [[nodiscard]] bool others_alive();

 private:
  void renew();

  Database& db_;
  InstanceIdentity self_;
  std::function<void()> on_beat_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zavo::cloud
