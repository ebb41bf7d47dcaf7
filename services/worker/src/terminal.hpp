// Shell sessions in pseudo-terminals. A session outlives its WebSocket: output
// goes to whichever socket is attached at the time (none: dropped). Each
// session has a secret key, given only to its creator: attaching and ending
// need it, so another client that learns a session's id cannot use it.
// A session left without a socket (never attached, or its page went away) is
// ended after an idle time-out, and each creator has a share of the slots.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zavo/http.hpp"

namespace zavo::worker {

inline constexpr std::chrono::milliseconds kTerminalIdleTimeout{60'000};
// Sessions one creator may hold at once, and all creators together.
inline constexpr std::size_t kMaxSessionsPerCreator = 32;
inline constexpr std::size_t kMaxSessions = 64;

class TerminalManager {
 public:
  explicit TerminalManager(std::chrono::milliseconds idle_timeout = kTerminalIdleTimeout);
  ~TerminalManager();  // ends every session
  TerminalManager(const TerminalManager&) = delete;
  TerminalManager& operator=(const TerminalManager&) = delete;

  struct Created {
    std::string id;
    std::string key;
    std::string shell;  // the shell program's name, such as "bash"
  };

  // Starts the user's shell in `cwd` for `creator` (whose share of the
  // slots it takes). Throws HttpError (429 when the share is used up).
  Created create(const std::filesystem::path& cwd, const std::string& creator);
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

  void reap_loop();
  // Ends the sessions left without a socket for longer than the time-out.
  void reap_idle();

  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::condition_variable wake_reaper_;
  bool stopping_ = false;  // guarded by mutex_
  std::thread reaper_;
};

}  // namespace zavo::worker
