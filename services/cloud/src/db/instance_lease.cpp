#include "db/instance_lease.hpp"

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

InstanceLease::InstanceLease(Database& db, std::chrono::milliseconds beat)
    : db_(db), beat_(beat), id_(crypto::random_id()) {
  db_.execute("INSERT INTO service_instances (id, heartbeat_ms) VALUES (?, ?)", {id_, now_ms()});
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, beat_, [this] { return stop_; })) {
      lock.unlock();
      renew();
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
    db_.execute("DELETE FROM service_instances WHERE id = ?", {id_});
  } catch (const std::exception&) {
    // The row expires by itself.
  }
}

void InstanceLease::renew() {
  try {
    std::int64_t now = now_ms();
    db_.execute("UPDATE service_instances SET heartbeat_ms = ? WHERE id = ?", {now, id_});
    db_.execute("DELETE FROM service_instances WHERE heartbeat_ms < ?", {now - 10 * beat_.count()});
  } catch (const std::exception& e) {
    log::warn("instance_lease_failed", {{"error", e.what()}});
  }
}

bool InstanceLease::others_alive() {
  return db_
      .query_one("SELECT 1 FROM service_instances WHERE id <> ? AND heartbeat_ms >= ? LIMIT 1",
                 {id_, now_ms() - 3 * beat_.count()})
      .has_value();
}

}  // namespace zavo::cloud
