// The operations the cloud service asks of the worker over the channel: one
// small function each, over the same file operations as the HTTP routes.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "folder_lister.hpp"
#include "folders.hpp"
#include "protection_service.hpp"
#include "write_journal.hpp"
#include "zavo/channel_error.hpp"

namespace zavo::worker {

// The commands running for the service, by the id of the request that
// started each, so that a later request can end one.
class RunningCommands {
 public:
  // The flag that ends the command once set.
  std::shared_ptr<std::atomic<bool>> start(const std::string& request_id);
  void finish(const std::string& request_id);
  // False when no command of that request runs.
  bool stop(const std::string& request_id);
  void stop_all();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>> running_;
};

// What the operations work with.
struct ChannelTools {
  FolderGuard& folders;
  FolderLister& lister;
  ProtectionService& protection;
  WriteJournal& journal;
  // Where commands can be ended from; none: they run to their end.
  RunningCommands* running = nullptr;
  // Sends a notice to the service while a request is under way (a command's
  // output so far); none: nothing is sent before the answer.
  std::function<void(const nlohmann::json&)> notify = {};
};

// Answers one request {"id", "op", ...}: {"id", "ok": true, "resultado"} or
// the refusal. Never throws.
nlohmann::json answer_channel_request(ChannelTools& tools, const nlohmann::json& request);

}  // namespace zavo::worker
