// Shell sessions in pseudo-terminals. A session outlives its WebSocket: output
// goes to whichever socket is attached at the time (none: dropped).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zavo/http.hpp"

namespace zavo::worker {

class TerminalManager {
 public:
  TerminalManager() = default;
  ~TerminalManager();  // ends every session
  TerminalManager(const TerminalManager&) = delete;
  TerminalManager& operator=(const TerminalManager&) = delete;

  // Starts the user's shell in `cwd`; returns the session id. Throws HttpError.
  std::string create(const std::filesystem::path& cwd);
  bool kill(const std::string& id);
  bool exists(const std::string& id) const;
  void end_all();

  // Attaches a socket (replacing the previous one) and handles its frames.
  http::WebSocketHandlers attach(const std::string& id);

 private:
  struct Session;
  std::shared_ptr<Session> find(const std::string& id) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace zavo::worker
