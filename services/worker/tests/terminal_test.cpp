#include <signal.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "fixture.hpp"

namespace zavo::worker::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Collects everything a terminal socket receives.
struct Screen {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;
  bool closed = false;

  bool wait_for(const std::string& needle, std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return text.find(needle) != std::string::npos; });
  }
};

struct Created {
  std::string id;
  std::string key;
};

class TerminalTest : public WorkerFixture {
 protected:
  // The shells start interactive: a home of their own keeps the machine's
  // start-up files (and whatever they wait on) out of the test.
  void SetUp() override {
    WorkerFixture::SetUp();
    std::filesystem::create_directories(root_ / "casa");
    ::setenv("HOME", (root_ / "casa").c_str(), 1);
  }

  Created create() {
    auto created = call("POST", "/terminal/sessions", {{"cwd", work_.string()}});
    EXPECT_EQ(created.status, 200) << created.raw;
    return {created.body.value("session_id", ""), created.body.value("chave", "")};
  }

  // Offers the access token as the page does, unless `headers` say otherwise.
  std::shared_ptr<http::WebSocketClient> open(const Created& session, Screen& screen,
                                              http::Headers headers = {{"Origin", "zavo://app"}}) {
    if (headers.count("Sec-WebSocket-Protocol") == 0)
      headers["Sec-WebSocket-Protocol"] = "zavo-terminal, zavo-token." + token_;
    return http::WebSocketClient::connect(
        ws_base() + "/terminal?session_id=" + session.id + "&chave=" + session.key, headers,
        [&screen](std::string_view data) {
          std::lock_guard lock(screen.mutex);
          screen.text.append(data);
          screen.changed.notify_all();
        },
        [&screen] {
          std::lock_guard lock(screen.mutex);
          screen.closed = true;
          screen.changed.notify_all();
        });
  }

  static void type(http::WebSocketClient& socket, const std::string& keys) {
    socket.send_text(json{{"type", "input"}, {"data", keys}}.dump());
  }
};

TEST_F(TerminalTest, ShellEchoesThroughTheSocketAndOutlivesIt) {
  authorise({work_.string()});
  auto created = call("POST", "/terminal/sessions", {{"cwd", work_.string()}});
  ASSERT_EQ(created.status, 200) << created.raw;
  const Created id{created.body["session_id"].get<std::string>(),
                   created.body["chave"].get<std::string>()};
  EXPECT_FALSE(created.body["shell"].get<std::string>().empty());

  Screen first;
  auto socket = open(id, first);
  socket->send_text(R"({"type":"resize","cols":100,"rows":30})");
  socket->send_text("not json at all");
  socket->send_text(R"({"type":"resize","cols":-5,"rows":"x"})");
  type(*socket, "echo zavo-$((40+2)) ação; pwd; stty size\n");
  EXPECT_TRUE(first.wait_for("zavo-42 ação")) << first.text;
  EXPECT_TRUE(first.wait_for(work_.string()));
  EXPECT_TRUE(first.wait_for("30 100")) << first.text;
  socket->close();
  ASSERT_TRUE(socket->wait_closed(std::chrono::seconds(5)));

  // The session lives on; a new socket gets new output only.
  Screen second;
  auto again = open(id, second);
  type(*again, "echo segunda-$((1+1))\n");
  EXPECT_TRUE(second.wait_for("segunda-2"));
  EXPECT_EQ(second.text.find("zavo-42"), std::string::npos);

  auto end = "/terminal/sessions/" + id.id + "?chave=" + id.key;
  EXPECT_EQ(call("DELETE", end).status, 200);
  {
    std::unique_lock lock(second.mutex);
    EXPECT_TRUE(
        second.changed.wait_for(lock, std::chrono::seconds(5), [&] { return second.closed; }));
  }
  EXPECT_EQ(call("DELETE", end).status, 404);
}

TEST_F(TerminalTest, SocketRefusesForeignOriginsAndUnknownSessions) {
  authorise({work_.string()});
  auto id = create();
  Screen screen;
  for (auto origin : {"https://attacker.example", "http://localhost:9999", "null"}) {
    try {
      open(id, screen, {{"Origin", origin}});
      ADD_FAILURE() << "socket opened for " << origin;
    } catch (const http::HandshakeRefused& e) {
      EXPECT_EQ(e.status(), 403) << origin;
    }
  }
  try {
    open(id, screen,
         {{"Origin", "zavo://app"}, {"Host", "attacker.example:" + std::to_string(port_)}});
    ADD_FAILURE() << "socket opened for a foreign Host";
  } catch (const http::HandshakeRefused& e) {
    EXPECT_EQ(e.status(), 403);
  }
  try {
    open({"nao-existe", id.key}, screen);
    ADD_FAILURE() << "socket opened for an unknown session";
  } catch (const http::HandshakeRefused& e) {
    EXPECT_EQ(e.status(), 404);
  }
  EXPECT_EQ(call("POST", "/terminal/sessions", {{"cwd", other_.string()}}).status, 403);
  // A page of another origin cannot start a shell either.
  for (auto origin : {"https://attacker.example", "null"}) {
    EXPECT_EQ(
        call("POST", "/terminal/sessions", {{"cwd", work_.string()}}, {{"Origin", origin}}).status,
        403)
        << origin;
  }
  // Callers without an Origin are not browsers: let in with the secret, as on every route.
  Screen plain;
  auto socket = open(id, plain, {});
  type(*socket, "echo sem-origem-$((2+3))\n");
  EXPECT_TRUE(plain.wait_for("sem-origem-5")) << plain.text;
  socket->close();
  EXPECT_TRUE(socket->wait_closed(std::chrono::seconds(5)));
}

TEST_F(TerminalTest, OnlyTheCreatorCanAttachToOrEndItsSession) {
  authorise({work_.string()});
  auto mine = create();
  auto theirs = create();
  ASSERT_NE(mine.key, theirs.key);
  ASSERT_EQ(mine.key.size(), 64u);

  auto off_by_one = mine.key;
  off_by_one.back() = off_by_one.back() == '0' ? '1' : '0';
  const Created strangers[] = {{mine.id, ""}, {mine.id, theirs.key}, {mine.id, off_by_one}};
  for (const auto& stranger : strangers) {
    Screen screen;
    try {
      open(stranger, screen);
      ADD_FAILURE() << "socket opened with key '" << stranger.key << "'";
    } catch (const http::HandshakeRefused& e) {
      EXPECT_EQ(e.status(), 403);
    }
    EXPECT_EQ(call("DELETE", "/terminal/sessions/" + stranger.id + "?chave=" + stranger.key).status,
              403);
  }

  // Still alive and still the creator's.
  Screen screen;
  auto socket = open(mine, screen);
  type(*socket, "echo ainda-$((3+4))\n");
  EXPECT_TRUE(screen.wait_for("ainda-7")) << screen.text;
  socket->close();
  EXPECT_TRUE(socket->wait_closed(std::chrono::seconds(5)));
}

TEST_F(TerminalTest, SessionsEndWithTheWorker) {
  authorise({work_.string()});
  auto id = create();
  Screen screen;
  auto socket = open(id, screen);
  type(*socket, "echo $$ > shell.tmp && mv shell.tmp shell.pid\n");
  pid_t shell = 0;
  for (int i = 0; i < 500 && shell <= 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(work_ / "shell.pid");
    in >> shell;
  }
  ASSERT_GT(shell, 1);
  EXPECT_EQ(::kill(shell, 0), 0);
  app_->shutdown();
  EXPECT_NE(::kill(shell, 0), 0);
  EXPECT_TRUE(socket->wait_closed(std::chrono::seconds(5)));
}

// Sessions whose page never came or went away, with a short idle time-out.
class IdleTerminalTest : public TerminalTest {
 protected:
  static constexpr std::chrono::milliseconds kIdle{800};
  void adjust(AppOptions& options) override { options.terminal_idle_timeout = kIdle; }

  Created create_as(const std::string& origin, int* status = nullptr) {
    auto created =
        call("POST", "/terminal/sessions", {{"cwd", work_.string()}}, {{"Origin", origin}});
    if (status != nullptr) *status = created.status;
    return {created.body.value("session_id", ""), created.body.value("chave", "")};
  }

  // Asks without touching the session (attaching would restart its idle
  // clock): ending it with a wrong key is refused while it lives.
  bool alive(const Created& session) {
    auto status = call("DELETE", "/terminal/sessions/" + session.id + "?chave=errada").status;
    EXPECT_TRUE(status == 403 || status == 404) << status;
    return status == 403;
  }

  pid_t shell_of(http::WebSocketClient& socket, const std::string& file) {
    type(socket, "echo $$ > " + file + ".tmp && mv " + file + ".tmp " + file + "\n");
    pid_t shell = 0;
    for (int i = 0; i < 500 && shell <= 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(work_ / file);
      in >> shell;
    }
    return shell;
  }

  static bool gone_within(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

TEST_F(IdleTerminalTest, SessionsWithoutASocketEndAfterTheIdleTimeOut) {
  authorise({work_.string()});
  // A page that attached and went away, one that never attached, one that stays.
  auto left = create();
  auto never = create();
  auto kept = create();
  Screen left_screen;
  auto left_socket = open(left, left_screen);
  const pid_t left_shell = shell_of(*left_socket, "left.pid");
  ASSERT_GT(left_shell, 1);
  left_socket->close();
  ASSERT_TRUE(left_socket->wait_closed(std::chrono::seconds(5)));
  EXPECT_EQ(::kill(left_shell, 0), 0);  // not at once

  Screen kept_screen;
  auto kept_socket = open(kept, kept_screen);
  const pid_t kept_shell = shell_of(*kept_socket, "kept.pid");
  ASSERT_GT(kept_shell, 1);

  EXPECT_TRUE(gone_within(left_shell, std::chrono::seconds(10)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (alive(never) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kIdle / 4);
  EXPECT_FALSE(alive(never));
  EXPECT_FALSE(alive(left));
  EXPECT_EQ(call("DELETE", "/terminal/sessions/" + never.id + "?chave=" + never.key).status, 404);

  // Attached all along, well past the time-out: still the user's shell.
  std::this_thread::sleep_for(kIdle * 2);
  EXPECT_EQ(::kill(kept_shell, 0), 0);
  type(*kept_socket, "echo ainda-aqui-$((5+5))\n");
  EXPECT_TRUE(kept_screen.wait_for("ainda-aqui-10")) << kept_screen.text;
  kept_socket->close();
  EXPECT_TRUE(kept_socket->wait_closed(std::chrono::seconds(5)));
  // And once its page has gone, it ends like the others.
  EXPECT_TRUE(gone_within(kept_shell, std::chrono::seconds(10)));
}

// Long enough that 33 shells start well within it.
class TerminalCapTest : public IdleTerminalTest {
 protected:
  void adjust(AppOptions& options) override {
    options.terminal_idle_timeout = std::chrono::seconds(5);
  }
};

TEST_F(TerminalCapTest, TheSessionCapIsCountedPerCreator) {
  authorise({work_.string()});
  std::vector<Created> mine;
  for (std::size_t i = 0; i < kMaxSessionsPerCreator; ++i) {
    int status = 0;
    mine.push_back(create_as("zavo://app", &status));
    ASSERT_EQ(status, 200) << "session " << i;
  }
  int status = 0;
  create_as("zavo://app", &status);
  EXPECT_EQ(status, 429);
  // Another page (the development server's) and a tool without a browser
  // still get theirs.
  create_as("http://localhost:1420", &status);
  EXPECT_EQ(status, 200);
  auto tool = call("POST", "/terminal/sessions", {{"cwd", work_.string()}}, {});
  EXPECT_EQ(tool.status, 200) << tool.raw;
  // Ending one gives the slot back.
  EXPECT_EQ(
      call("DELETE", "/terminal/sessions/" + mine.back().id + "?chave=" + mine.back().key).status,
      200);
  create_as("zavo://app", &status);
  EXPECT_EQ(status, 200);
  // Nobody attached to any of them: once they have ended, the page is never
  // turned away for sessions it can no longer reach.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (alive(mine.front()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(alive(mine.front()));
  // The last of them, made a moment later, goes at the next sweep or so.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  for (std::size_t i = 0; i < kMaxSessionsPerCreator; ++i) {
    create_as("zavo://app", &status);
    ASSERT_EQ(status, 200) << "session " << i << " after the idle ones ended";
  }
}

}  // namespace
}  // namespace zavo::worker::testing
