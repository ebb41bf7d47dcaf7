#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "files/direct_roots.hpp"
#include "files/local_file_access.hpp"
#include "tasks/runtime.hpp"
#include "util/json.hpp"
#include "zavo/channel_error.hpp"

namespace zavo::cloud {

// One linked worker (the worker opens the WebSocket). Requests are JSON text
// frames with an `id` and an `op`; the worker answers each with the same `id`,
// `ok` and either `resultado` or `status` and `erro`, possibly out of order.
// Frames with a `tipo` instead of an `id` are notices: the greeting (`ola`,
// with the worker's `plataforma`) and a request's progress (`pedido` names
// the request), which a watched call receives while it waits.
class WorkerLink {
 public:
  using Sender = std::function<bool(std::string)>;
  explicit WorkerLink(Sender send) : send_(std::move(send)) {}

  // Follows a call while it waits: the worker's notices about it, and a
  // cancellation, on which the worker is asked to end what the request
  // started (`cancelar_execucao`) and its answer is awaited a little longer.
  struct Watch {
    std::function<void(const json& notice)> on_notice;
    std::function<bool()> cancelled;
  };

  // Returns `resultado`. Throws ChannelError on a refusal and std::runtime_error
  // on a time-out or a dropped link.
  json call(json request, std::chrono::milliseconds timeout, const Watch* watch = nullptr);
  void on_message(std::string_view text);
  void closed();
  bool is_open();
  // "windows", "linux", "macos", or empty before the greeting (or from an
  // older worker).
  std::string platform();

 private:
  Sender send_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, json> answers_;
  std::map<std::string, std::vector<json>> notices_;  // of the watched calls under way
  std::set<std::string> unawaited_;                   // requests whose answer nobody reads
  std::string platform_;
  std::uint64_t next_id_ = 1;
  bool open_ = true;
};

class RemoteLinks;

// The links of all users, and the choice of where a user's files live: the
// link to this instance, else one held by another instance on the same
// database (through `RemoteLinks`), else the service's own disk.
class ChannelHub final : public FileRouter {
 public:
  explicit ChannelHub(const Config& cfg) : cfg_(cfg), direct_(cfg) {}

  void set_remote(RemoteLinks* remote) { remote_ = remote; }
  // The user's open link to this instance, or nullptr.
  std::shared_ptr<WorkerLink> local_link(const std::string& user_id);

  void set_on_change(std::function<void(const std::string& user_id)> cb) {
    on_change_ = std::move(cb);
  }
  void attach(const std::string& user_id, std::shared_ptr<WorkerLink> link);
  void detach(const std::string& user_id, const std::shared_ptr<WorkerLink>& link);
  bool linked(const std::string& user_id);
  // A work folder can be set only through a linked worker.
  bool required() const { return cfg_.files_via_channel == "always"; }

  std::shared_ptr<FileAccess> files_for(const std::string& user_id) override;
  // The service's own disk for the account, or nullptr when direct mode
  // reaches nothing for it (then its files wait for the linked worker).
  std::shared_ptr<LocalFileAccess> direct_files(const std::string& user_id) const;
  const DirectRoots& direct_roots() const { return direct_; }

 private:
  const Config& cfg_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<WorkerLink>> links_;
  std::function<void(const std::string&)> on_change_;
  DirectRoots direct_;
  RemoteLinks* remote_ = nullptr;
};

}  // namespace zavo::cloud
