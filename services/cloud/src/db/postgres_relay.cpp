/*
 * Carries task announcements between instances of the service over PostgreSQL's LISTEN/NOTIFY. Two
 * connections are used: announce sends through speaker_, while a background thread waits on
 * listener_ and hands each task id from another instance to the heard_ callback. Payloads have the
 * form instance:task, which lets the thread drop what its own instance sent. The callback runs on
 * that thread, so it must tolerate being called at the same time as the rest of the program.
 */
#include <libpq-fe.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "db/database.hpp"
#include "db/event_relay.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

constexpr const char* kChannel = "zavo_task_events";

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;

bool command_ok(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

class PostgresRelay final : public EventRelay {
 public:
  PostgresRelay(std::string url, std::function<void(const std::string&)> heard)
      : url_(std::move(url)), heard_(std::move(heard)), instance_(crypto::random_id()) {
    // The first LISTEN happens here, before the thread exists, so a database that cannot be
    // reached fails the construction instead of being retried in the background.
    listener_ = open_listener();
    if (!listener_)
      throw std::runtime_error("não foi possível escutar os eventos no banco de dados");
    speaker_ = open_postgres(url_, 1);
    thread_ = std::thread([this] { listen(); });
  }

  PostgresRelay(const PostgresRelay&) = delete;
  PostgresRelay& operator=(const PostgresRelay&) = delete;

  ~PostgresRelay() override {
    // The flag must be set before the join. The thread sees it after at most one poll timeout,
    // reconnect pause or connection attempt, plus any callback still running.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void announce(const std::string& task_id) override {
    try {
      speaker_->execute("SELECT pg_notify(?, ?)",
                        {std::string(kChannel), instance_ + ":" + task_id});
    } catch (const std::exception& e) {
      // The other instances' subscribers wait for the next announcement.
      log::warn("event_announce_failed", {{"error", e.what()}});
    }
  }

 private:
  Conn open_listener() {
    Conn c(PQconnectdb(url_.c_str()));
    if (!c || PQstatus(c.get()) != CONNECTION_OK) return nullptr;
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    // LISTEN takes an identifier and no bound parameters, hence the concatenation with a constant.
    if (!command_ok(c.get(), (std::string("LISTEN ") + kChannel).c_str())) return nullptr;
    return c;
  }

  void listen() {
    while (!stop_) {
      if (!listener_ || PQstatus(listener_.get()) != CONNECTION_OK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        listener_ = open_listener();
        // PostgreSQL keeps no notifications for a session that was gone, so the empty id tells the
        // callback that announcements may have been missed.
        if (listener_) heard_({});
        continue;
      }
      pollfd p{PQsocket(listener_.get()), POLLIN, 0};
      if (::poll(&p, 1, 200) <= 0) continue;
      if (PQconsumeInput(listener_.get()) == 0) {
        listener_.reset();
        continue;
      }
      while (PGnotify* n = PQnotifies(listener_.get())) {
        std::string payload = n->extra != nullptr ? n->extra : "";
        PQfreemem(n);
        auto colon = payload.find(':');
        // With instance_ "a1", the payload "a1:42" is skipped and "b2:42" passes "42" on.
        if (colon == std::string::npos || payload.compare(0, colon, instance_) == 0) continue;
        heard_(payload.substr(colon + 1));
      }
    }
  }

  std::string url_;
  std::function<void(const std::string&)> heard_;
  std::string instance_;  // our own announcements come back too; skip them
  Conn listener_;
  std::unique_ptr<Database> speaker_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<EventRelay> open_postgres_relay(const std::string& url,
                                                std::function<void(const std::string&)> heard) {
  return std::make_unique<PostgresRelay>(url, std::move(heard));
}

}  // namespace zavo::cloud
