/*
 * Keeps shells running behind web sockets. create starts a shell with a reader thread and hands
 * out an id and a key; attach checks both and returns handlers that carry input and sizes to the
 * shell, while the reader sends output to whichever socket is attached. A session outlives its
 * socket until it is killed, the reaper finds it detached too long or end_all runs. mutex_ guards
 * the session map and may be held while a session's socket_mutex is taken, so never take them the
 * other way round.
 */
#include "terminal.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>
#include <vector>

#include "pty.hpp"
#include "utf8.hpp"
#include "zavo/log.hpp"

namespace zavo::worker {

namespace {
using SteadyClock = std::chrono::steady_clock;

std::string new_id() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char* const kHex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 24; ++i) id.push_back(kHex[rng() % 16]);
  return id;
}

// 256 bits from the system's secure generator, as hex.
std::string new_key() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    throw http::HttpError(500, "Não foi possível abrir o terminal.");
  static const char* const kHex = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : bytes) {
    key.push_back(kHex[byte >> 4]);
    key.push_back(kHex[byte & 15]);
  }
  return key;
}

bool same_key(const std::string& a, const std::string& b) {
  // The sizes must match first, since CRYPTO_memcmp reads the same count from both; its run time
  // does not tell where the keys differ.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Whoever takes a session out of the map must call end: it joins the reader, and destroying a
// thread that is still joinable terminates the program.
struct TerminalManager::Session {
  std::string key;
  std::string creator;
  std::unique_ptr<Pty> pty;
  std::thread reader;
  std::atomic<bool> ended{false};
  std::mutex socket_mutex;
  std::shared_ptr<http::WebSocketConnection> socket;  // guarded by socket_mutex
  // Since when no socket is attached (or an attach began); guarded by socket_mutex.
  SteadyClock::time_point detached_since = SteadyClock::now();

  bool idle_longer_than(std::chrono::milliseconds limit, SteadyClock::time_point now) {
    std::lock_guard lock(socket_mutex);
    // An attached session never counts as idle, however quiet its shell is.
    return !socket && now - detached_since > limit;
  }

  void read_loop() {
    utf8::StreamDecoder decoder;
    char buffer[16384];
    while (!ended) {
      // The 200 ms limit lets the loop notice ended even when the shell prints nothing.
      const long n = pty->read(buffer, sizeof buffer, std::chrono::milliseconds(200));
      if (n < 0) break;
      if (n == 0) continue;
      auto text = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (text.empty()) continue;
      std::lock_guard lock(socket_mutex);
      // Output that arrives with no socket attached is dropped, but still read, so that the shell
      // does not stall on a full terminal.
      if (socket) socket->send_text(std::move(text));
    }
    std::lock_guard lock(socket_mutex);
    if (socket) socket->close();
  }

  void write_input(std::string_view data) { pty->write(data); }
  void resize(int cols, int rows) { pty->resize(cols, rows); }

  void end() {
    // Only the first caller goes on. The reader must be joined before the pty closes under it, and
    // before socket_mutex is taken, which the reader needs to finish.
    if (ended.exchange(true)) return;
    pty->hang_up();
    if (reader.joinable()) reader.join();
    pty->close();
    std::lock_guard lock(socket_mutex);
    if (socket) socket->close();
    socket.reset();
  }
};

TerminalManager::TerminalManager(std::chrono::milliseconds idle_timeout)
    : idle_timeout_(idle_timeout), reaper_([this] { reap_loop(); }) {}

TerminalManager::~TerminalManager() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that the reaper cannot miss it between its check and its wait.
    stopping_ = true;
  }
  wake_reaper_.notify_all();
  if (reaper_.joinable()) reaper_.join();
  end_all();
}

void TerminalManager::reap_loop() {
  // Often enough that a session ends close to its time-out, never busier
  // than a few looks a second.
  const auto interval =
      std::clamp(idle_timeout_ / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_reaper_.wait_for(lock, interval, [this] { return stopping_; });
    if (stopping_) break;
    // reap_idle locks mutex_ itself, and ending shells takes time that other calls should not wait
    // for.
    lock.unlock();
    reap_idle();
    lock.lock();
  }
}

void TerminalManager::reap_idle() {
  const auto now = SteadyClock::now();
  std::vector<std::pair<std::string, std::shared_ptr<Session>>> idle;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->idle_longer_than(idle_timeout_, now)) {
        // The copied pointer keeps the session alive after the erase, so it can be ended outside
        // the lock; from here on find no longer returns it.
        idle.emplace_back(it->first, it->second);
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& [id, session] : idle) {
    session->end();
    log::info("terminal_idle_ended", {{"session", id}});
  }
}

TerminalManager::Created TerminalManager::create(const std::filesystem::path& cwd,
                                                 const std::string& creator) {
  {
    std::lock_guard lock(mutex_);
    const auto own = static_cast<std::size_t>(
        std::count_if(sessions_.begin(), sessions_.end(),
                      [&creator](const auto& entry) { return entry.second->creator == creator; }));
    if (own >= kMaxSessionsPerCreator || sessions_.size() >= kMaxSessions)
      throw http::HttpError(429, "Terminais demais abertos; feche algum.");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(cwd, ec))
    throw http::HttpError(400, "A pasta do terminal não existe.");
  auto shell = default_shell();
  auto key = new_key();
  auto pty = start_pty(shell, cwd);
  if (!pty) throw http::HttpError(500, "Não foi possível abrir o terminal.");
  auto session = std::make_shared<Session>();
  session->key = key;
  session->creator = creator;
  session->pty = std::move(pty);
  // The thread gets a plain pointer: a shared one would let the reader own the session that has to
  // join it. end keeps the pointer valid by waiting for the loop.
  session->reader = std::thread([raw = session.get()] { raw->read_loop(); });
  auto id = new_id();
  std::lock_guard lock(mutex_);
  sessions_[id] = session;
  log::info("terminal_created", {{"session", id}});
  return {id, key, shell_display_name(shell)};
}

std::shared_ptr<TerminalManager::Session> TerminalManager::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<TerminalManager::Session> TerminalManager::find_owned(
    const std::string& id, const std::string& key) const {
  auto session = find(id);
  if (!session) throw http::HttpError(404, "Sessão de terminal não encontrada.");
  if (!same_key(session->key, key))
    throw http::HttpError(403, "Esta sessão de terminal pertence a outra janela.");
  return session;
}

bool TerminalManager::exists(const std::string& id) const { return find(id) != nullptr; }

void TerminalManager::kill(const std::string& id, const std::string& key) {
  auto session = find_owned(id, key);
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    // Between find_owned and this lock the reaper or another kill may have taken the session; the
    // one that erases it ends it, the other gets 404.
    if (it == sessions_.end() || it->second != session)
      throw http::HttpError(404, "Sessão de terminal não encontrada.");
    sessions_.erase(it);
  }
  session->end();
}

void TerminalManager::end_all() {
  std::map<std::string, std::shared_ptr<Session>> all;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and ended without it, since each end waits for a reader.
    all.swap(sessions_);
  }
  for (auto& [id, session] : all) session->end();
}

http::WebSocketHandlers TerminalManager::attach(const std::string& id, const std::string& key) {
  auto session = find_owned(id, key);
  {
    // The handshake is still to come: the idle clock starts again, so that
    // it does not end the session under it.
    std::lock_guard lock(session->socket_mutex);
    session->detached_since = SteadyClock::now();
  }
  // The handlers hold only weak pointers, so an open connection does not keep an ended session
  // alive. mine remembers which connection these handlers serve.
  auto weak = std::weak_ptr<Session>(session);
  auto mine = std::make_shared<std::weak_ptr<http::WebSocketConnection>>();
  http::WebSocketHandlers handlers;
  handlers.on_open = [weak, mine](std::shared_ptr<http::WebSocketConnection> connection) {
    auto s = weak.lock();
    if (!s || s->ended) {
      connection->close();
      return;
    }
    *mine = connection;
    std::shared_ptr<http::WebSocketConnection> previous;
    {
      std::lock_guard lock(s->socket_mutex);
      // The newest window takes over the session; the earlier socket is closed once the lock is
      // released.
      previous = std::exchange(s->socket, std::move(connection));
    }
    if (previous) previous->close();
  };
  handlers.on_message = [weak](std::string_view message) {
    auto s = weak.lock();
    if (!s || s->ended) return;
    auto frame = nlohmann::json::parse(message, nullptr, false);
    // Parsing without exceptions yields a discarded value for broken JSON, which is not an object
    // and ends here.
    if (!frame.is_object()) return;
    auto type = frame.value("type", "");
    if (type == "input" && frame.contains("data") && frame["data"].is_string()) {
      s->write_input(frame["data"].get<std::string>());
    } else if (type == "resize" && frame.contains("cols") && frame.contains("rows") &&
               frame["cols"].is_number_integer() && frame["rows"].is_number_integer()) {
      int cols = frame["cols"].get<int>();
      int rows = frame["rows"].get<int>();
      // Sizes outside 1 to 1000 are ignored, which also keeps them within the 16-bit fields of the
      // terminal size.
      if (cols >= 1 && cols <= 1000 && rows >= 1 && rows <= 1000) s->resize(cols, rows);
    }
  };
  handlers.on_close = [weak, mine] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->socket_mutex);
    // A replaced socket may report its close after the new one is attached; without this
    // comparison it would detach the newcomer and start the idle clock.
    if (s->socket && s->socket == mine->lock()) {
      s->socket.reset();
      s->detached_since = SteadyClock::now();
    }
  };
  return handlers;
}

}  // namespace zavo::worker
