#include "terminal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <atomic>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "utf8.hpp"
#include "zavo/log.hpp"

namespace zavo::worker {

namespace {
constexpr std::size_t kMaxSessions = 32;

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
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string user_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && *shell == '/' && ::access(shell, X_OK) == 0) return shell;
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_shell != nullptr && ::access(pw->pw_shell, X_OK) == 0) {
    return pw->pw_shell;
  }
  return "/bin/sh";
}
}  // namespace

struct TerminalManager::Session {
  std::string key;
  pid_t pid = -1;
  int master = -1;
  std::thread reader;
  std::atomic<bool> ended{false};
  std::mutex socket_mutex;
  std::shared_ptr<http::WebSocketConnection> socket;  // guarded by socket_mutex

  void read_loop() {
    utf8::StreamDecoder decoder;
    char buffer[16384];
    while (!ended) {
      pollfd p{master, POLLIN, 0};
      int ready = ::poll(&p, 1, 200);
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      auto n = ::read(master, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the shell and its children are gone
      auto text = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (text.empty()) continue;
      std::lock_guard lock(socket_mutex);
      if (socket) socket->send_text(std::move(text));
    }
    std::lock_guard lock(socket_mutex);
    if (socket) socket->close();
  }

  void write_input(std::string_view data) {
    while (!data.empty()) {
      auto n = ::write(master, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          pollfd p{master, POLLOUT, 0};
          if (::poll(&p, 1, 1000) <= 0) return;
          continue;
        }
        return;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void resize(int cols, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master, TIOCSWINSZ, &size);
  }

  void end() {
    if (ended.exchange(true)) return;
    if (pid > 0) {
      ::kill(-pid, SIGHUP);
      ::kill(pid, SIGHUP);
    }
    if (reader.joinable()) reader.join();
    if (pid > 0) {
      int status = 0;
      for (int i = 0; i < 50 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
    }
    if (master >= 0) ::close(master);
    master = -1;
    std::lock_guard lock(socket_mutex);
    if (socket) socket->close();
    socket.reset();
  }
};

TerminalManager::~TerminalManager() { end_all(); }

TerminalManager::Created TerminalManager::create(const std::filesystem::path& cwd) {
  {
    std::lock_guard lock(mutex_);
    if (sessions_.size() >= kMaxSessions)
      throw http::HttpError(429, "Terminais demais abertos; feche algum.");
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(cwd, ec))
    throw http::HttpError(400, "A pasta do terminal não existe.");
  auto shell = user_shell();
  auto key = new_key();
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw http::HttpError(500, "Não foi possível abrir o terminal.");
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("ZAVO_APP_PID");
    const char* argv[] = {shell.c_str(), "-i", nullptr};
    ::execv(shell.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  auto session = std::make_shared<Session>();
  session->key = key;
  session->pid = pid;
  session->master = master;
  session->reader = std::thread([raw = session.get()] { raw->read_loop(); });
  auto id = new_id();
  std::lock_guard lock(mutex_);
  sessions_[id] = session;
  log::info("terminal_created", {{"session", id}});
  return {id, key, std::filesystem::path(shell).filename().string()};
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
    all.swap(sessions_);
  }
  for (auto& [id, session] : all) session->end();
}

http::WebSocketHandlers TerminalManager::attach(const std::string& id, const std::string& key) {
  auto session = find_owned(id, key);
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
      previous = std::exchange(s->socket, std::move(connection));
    }
    if (previous) previous->close();
  };
  handlers.on_message = [weak](std::string_view message) {
    auto s = weak.lock();
    if (!s || s->ended) return;
    auto frame = nlohmann::json::parse(message, nullptr, false);
    if (!frame.is_object()) return;
    auto type = frame.value("type", "");
    if (type == "input" && frame.contains("data") && frame["data"].is_string()) {
      s->write_input(frame["data"].get<std::string>());
    } else if (type == "resize" && frame.contains("cols") && frame.contains("rows") &&
               frame["cols"].is_number_integer() && frame["rows"].is_number_integer()) {
      int cols = frame["cols"].get<int>();
      int rows = frame["rows"].get<int>();
      if (cols >= 1 && cols <= 1000 && rows >= 1 && rows <= 1000) s->resize(cols, rows);
    }
  };
  handlers.on_close = [weak, mine] {
    auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->socket_mutex);
    if (s->socket && s->socket == mine->lock()) s->socket.reset();
  };
  return handlers;
}

}  // namespace zavo::worker
