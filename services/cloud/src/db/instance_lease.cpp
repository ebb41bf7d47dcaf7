#include "db/instance_lease.hpp"

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

std::int64_t InstanceIdentity::alive_since_ms() const { return now_ms() - 3 * beat.count(); }

InstanceLease::InstanceLease(Database& db, InstanceIdentity self, std::function<void()> on_beat)
    : db_(db), self_(std::move(self)), on_beat_(std::move(on_beat)) {
  db_.execute("INSERT INTO service_instances (id, heartbeat_ms) VALUES (?, ?)",
              {self_.id, now_ms()});
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, self_.beat, [this] { return stop_; })) {
      lock.unlock();
      renew();
      if (on_beat_) {
        try {
          on_beat_();
        } catch (const std::exception& e) {
          log::warn("instance_sweep_failed", {{"error", e.what()}});
        }
      }
      lock.lock();
    }
  });
}

InstanceLease::~InstanceLease() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  try {
    db_.execute("DELETE FROM service_instances WHERE id = ?", {self_.id});
  } catch (const std::exception&) {
    // The row expires by itself.
  }
}

void InstanceLease::renew() {
  try {
    std::int64_t now = now_ms();
    db_.execute("UPDATE service_instances SET heartbeat_ms = ? WHERE id = ?", {now, self_.id});
    db_.execute("DELETE FROM service_instances WHERE heartbeat_ms < ?",
                {now - 10 * self_.beat.count()});
  } catch (const std::exception& e) {
    log::warn("instance_lease_failed", {{"error", e.what()}});
  }
}

bool InstanceLease::others_alive() {
  return db_
      .query_one("SELECT 1 FROM service_instances WHERE id <> ? AND heartbeat_ms >= ? LIMIT 1",
                 {self_.id, self_.alive_since_ms()})
      .has_value();
}

}  // namespace zavo::cloud
