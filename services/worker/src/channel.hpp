// The link to the cloud service: one WebSocket that the worker opens with the
// user's token and keeps open (reconnecting with back-off). Through it the
// service works on the authorised folders; see docs/worker-channel.md.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "channel_ops.hpp"
#include "zavo/client.hpp"

namespace zavo::worker {

class Channel {
 public:
  Channel(FolderGuard& folders, FolderLister& lister, ProtectionService& protection,
          WriteJournal& journal);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // Links to `server` (http://host:port) with `token`; replaces any old link,
  // except a healthy one (linked, or making its first attempt) to the same
  // server with the same token, which is kept as it is.
  void configure(const std::string& server, const std::string& token);
  void leave();
  void folders_changed();  // tells the service the new folder list

  // {configurado, conectado, servidor, erro, pastas}
  nlohmann::json state() const;
  std::string server() const;

  // One request of the service, answered synchronously (exposed for tests).
  nlohmann::json handle(const nlohmann::json& request);

 private:
  void run(std::uint64_t generation, const std::string& url, const std::string& token);
  void stop_link();
  void send(const nlohmann::json& message);
  nlohmann::json hello() const;

  FolderGuard& folders_;
  RunningCommands running_;
  ChannelTools tools_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::uint64_t generation_ = 0;
  std::string server_;
  std::string token_;
  bool configured_ = false;
  bool connected_ = false;
  std::string error_;
  std::shared_ptr<http::WebSocketClient> link_;
  std::thread thread_;
  std::atomic<int> running_requests_{0};
};

// "https://h" -> "wss://h/api/worker/canal"; plain "http://" only for this
// machine's loopback ("ws://..."); throws HttpError 400 for other forms.
std::string channel_url(const std::string& server);

}  // namespace zavo::worker
