#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "db/database.hpp"
#include "db/instance_lease.hpp"
#include "util/json.hpp"
#include "zavo/channel_error.hpp"

namespace zavo::cloud {

class WorkerLink;

// Worker links held by the other instances on a shared database. Each
// instance records the users whose worker is linked to it; a call for a user
// whose link another instance holds is stored as a row of `channel_calls`,
// announced to that instance, run there on the link, and its answer stored
// in the same row for the caller. Announcements only hasten things: both
// sides also look at the table now and then, so a lost one costs delay.
class RemoteLinks {
 public:
  using Announce = std::function<void(const std::string& topic)>;
  using LocalLink = std::function<std::shared_ptr<WorkerLink>(const std::string& user_id)>;

  RemoteLinks(Database& db, InstanceIdentity self, Announce announce, LocalLink local);
  ~RemoteLinks();
  RemoteLinks(const RemoteLinks&) = delete;
  RemoteLinks& operator=(const RemoteLinks&) = delete;

  // The user's worker linked to this instance, or gone from it.
  void linked_here(const std::string& user_id);
  void unlinked_here(const std::string& user_id);
  // Whether a live instance other than this one holds the user's link.
  bool held_elsewhere(const std::string& user_id);
  // A request for the user's worker, run by the instance holding the link;
  // answers and fails as `WorkerLink::call` does.
  json call(const std::string& user_id, const json& request, std::chrono::milliseconds timeout);

  // An announcement heard from another instance; false when not ours.
  bool heard(const std::string& topic);
  // Runs the calls addressed to this instance that nobody has taken yet.
  void serve_pending();

 private:
  std::optional<std::string> holder(const std::string& user_id);
  void serve(const std::string& call_id);
  std::optional<json> answer_of(const std::string& call_id);

  Database& db_;
  InstanceIdentity self_;
  Announce announce_;
  LocalLink local_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> waiting_;   // calls of this instance awaiting their answer
  std::set<std::string> answered_;  // of those, the ones announced as answered
  int serving_ = 0;
  bool stopping_ = false;
};

}  // namespace zavo::cloud
