// Shell sessions in pseudo-terminals. A session outlives its WebSocket: output
// goes to whichever socket is attached at the time (none: dropped). Each
// session has a secret key, given only to its creator: attaching and ending
// need it, so another client that learns a session's id cannot use it.
#pragma once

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

  struct Created {
    std::string id;
    std::string key;
    std::string shell;  // the shell program's name, such as "bash"
  };

  // Starts the user's shell in `cwd`. Throws HttpError.
  Created create(const std::filesystem::path& cwd);
  // Ends the session; throws HttpError 404 (unknown) or 403 (wrong key).
  void kill(const std::string& id, const std::string& key);
  bool exists(const std::string& id) const;
  void end_all();

  // Attaches a socket (replacing the previous one) and handles its frames.
  // Throws HttpError 404 (unknown) or 403 (wrong key).
  http::WebSocketHandlers attach(const std::string& id, const std::string& key);

 private:
  struct Session;
  std::shared_ptr<Session> find(const std::string& id) const;
  std::shared_ptr<Session> find_owned(const std::string& id, const std::string& key) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
};

}  // namespace zavo::worker
