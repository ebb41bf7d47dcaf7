#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "db/database.hpp"

namespace zavo::cloud {

// This instance's row in `service_instances`, renewed every `beat` while it
// lives and removed when it stops. A row not renewed for three beats belongs
// to an instance that died.
class InstanceLease {
 public:
  explicit InstanceLease(Database& db, std::chrono::milliseconds beat = std::chrono::seconds(5));
  ~InstanceLease();
  InstanceLease(const InstanceLease&) = delete;
  InstanceLease& operator=(const InstanceLease&) = delete;

  // Whether another instance renewed its lease recently: then the busy tasks
  // and half-applied changes in the database may be its own, still at work.
  [[nodiscard]] bool others_alive();

 private:
  void renew();

  Database& db_;
  std::chrono::milliseconds beat_;
  std::string id_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zavo::cloud
