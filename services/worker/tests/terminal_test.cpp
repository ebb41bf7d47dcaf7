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

  std::shared_ptr<http::WebSocketClient> open(const Created& session, Screen& screen,
                                              const http::Headers& headers = {
                                                  {"Origin", "zavo://app"}}) {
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
  // Callers without an Origin are not browsers: let in, as on every route.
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

}  // namespace
}  // namespace zavo::worker::testing
