// Two instances of the service on one PostgreSQL database: what one instance
// does, the other sees, and what must happen once happens once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "support.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A second instance on the first one's database, with its secrets.
std::unique_ptr<TestCloud> beside(TestCloud& first, std::shared_ptr<TaskRunner> runner = nullptr) {
  Config shared = first.app().config();
  return std::make_unique<TestCloud>(std::move(runner), [shared](Config& c) {
    c.database_url = shared.database_url;
    c.service_key = shared.service_key;
  });
}

std::string create_task(TestCloud& cloud, const std::string& token, const std::string& text) {
  auto r = cloud.call("POST", "/api/tasks", json{{"description", text}}, token);
  if (r.status != 200) throw std::runtime_error(r.body);
  return r.j["task_id"];
}

TEST(Instances, EventsOfATaskRunningOnOneReachAStreamOnTheOther) {
  std::promise<void> subscribed;
  auto gate = subscribed.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([gate](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", "antes"}});
    gate.wait_for(10s);
    for (int i = 0; i < 3; ++i) {
      ctx.emit(json{{"tool_name", "read_file"}, {"status", "done"}, {"detail", i}});
    }
    return RunOutcome{"done", json::object()};
  });
  TestCloud a(runner);
  auto b = beside(a);
  std::string token = a.sign_up("instancias@example.com");
  std::string id = create_task(a, token, "Ler os arquivos");
  std::string url = b->url("/api/tasks/" + id + "/events?token=" + token);

  auto live = std::async(std::launch::async, [&] { return read_sse(url, {}, 100, 10s); });
  std::this_thread::sleep_for(500ms);
  subscribed.set_value();
  SseResult seen = live.get();

  ASSERT_TRUE(seen.closed_by_server);
  ASSERT_GE(seen.events.size(), 5u);
  for (std::size_t i = 1; i < seen.events.size(); ++i) {
    EXPECT_EQ(std::stoll(seen.events[i].id), std::stoll(seen.events[i - 1].id) + 1)
        << "no gap, no repeat";
  }
  const json& last = seen.events.back().data;
  EXPECT_EQ(last.value("tool_name", ""), "");
  EXPECT_EQ(last["status"], "done");

  // Replay from the database on the other instance, from a cursor on.
  auto rest = read_sse(url, {"Last-Event-ID: " + seen.events[1].id}, 100, 5s);
  ASSERT_EQ(rest.events.size(), seen.events.size() - 2);
  EXPECT_EQ(rest.events.front().id, seen.events[2].id);
}

// An instance that starts while another runs a task leaves that task alone;
// alone, it would take a busy task for one cut short by a restart.
TEST(Instances, AStartingInstanceLeavesTheOthersRunningTasksAlone) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  auto runner = std::make_shared<ScriptedRunner>([gate](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "running"}, {"detail", "x"}});
    gate.wait_for(10s);
    return RunOutcome{"done", json::object()};
  });
  TestCloud a(runner);
  std::string token = a.sign_up("vizinha@example.com");
  std::string id = create_task(a, token, "Trabalho em curso");
  EXPECT_EQ(a.wait_status(token, id, [](const std::string& s) { return s == "running"; }),
            "running");
  auto b = beside(a);
  EXPECT_EQ(b->call("GET", "/api/tasks/" + id, std::nullopt, token).j["status"], "running");
  release.set_value();
  EXPECT_EQ(b->wait_status(token, id, [](const std::string& s) { return s == "done"; }), "done");
}

TEST(Instances, FailedSignInsCountAgainstOneLimitOnEveryInstance) {
  TestCloud a;
  auto b = beside(a);
  a.sign_up("limite@example.com");
  json wrong{{"email", "limite@example.com"}, {"password", "senha-errada-9"}};
  for (int i = 0; i < 5; ++i) {
    TestCloud& at = i % 2 == 0 ? a : *b;
    EXPECT_EQ(at.call("POST", "/api/auth/login", wrong).status, 401) << i;
  }
  // The sixth, on either instance, is refused before the password is checked.
  EXPECT_EQ(b->call("POST", "/api/auth/login", wrong).status, 429);
  EXPECT_EQ(a.call("POST", "/api/auth/login", wrong).status, 429);
}

TEST(Instances, ApprovalsOfOneChangeOnBothInstancesApplyItOnce) {
  TestCloud a;
  auto b = beside(a);
  TempDir work;
  std::string token = a.sign_up("aprovar@example.com");
  a.set_scope(token, work.path);
  auto db = open_postgres(a.app().config().database_url, 1);
  std::string user = db->query("SELECT id FROM users")[0].text(0);

  constexpr int kChanges = 6;
  for (int round = 0; round < kChanges; ++round) {
    auto path = work.path / ("f" + std::to_string(round) + ".txt");
    write_file(path, "antigo");
    std::string id = crypto::random_id();
    db->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at) VALUES (?, ?, NULL, "
        "'action', 'write_file', 'pending', '{}', ?, 1, ?, ?, ?, ?)",
        {id, user, path.string(), Blob{"antigo"}, Blob{"novo " + std::to_string(round)}, now_iso(),
         now_iso()});
    auto approve = [&](TestCloud& at) {
      return at.call("POST", "/api/staged/" + id + "/approve", std::nullopt, token);
    };
    auto first = std::async(std::launch::async, [&] { return approve(a); });
    auto second = std::async(std::launch::async, [&] { return approve(*b); });
    HttpResult ra = first.get();
    HttpResult rb = second.get();
    EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << " / " << rb.body;
    const HttpResult& loser = ra.status == 200 ? rb : ra;
    EXPECT_EQ(loser.status, 409);
    EXPECT_NE(loser.detail().find("não 'pending'"), std::string::npos) << loser.body;
    EXPECT_EQ(read_file(path), "novo " + std::to_string(round));
    EXPECT_EQ(db->query_one("SELECT status FROM staged_changes WHERE id = ?", {id})->text(0),
              "applied");
  }
}

int run_migrate(const fs::path& data, const std::string& url, const fs::path& log) {
  std::string cmd = std::string(ZAVO_CLOUD_EXE) + " migrate --data '" + data.string() +
                    "' --database '" + url + "' > '" + log.string() + "' 2>&1";
  return std::system(cmd.c_str());  // NOLINT(cert-env33-c): the test's own executable
}

TEST(Instances, MigrateCopiesAnSqliteDataFolderIntoPostgresOnce) {
  auto runner = std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    ctx.emit(json{{"tool_name", "read_file"}, {"status", "done"}, {"detail", "ç"}});
    return RunOutcome{"done", json::object()};
  });
  TempDir target_dir;
  std::string url = test_database_url(target_dir.path);
  fs::path data;
  std::string key;
  std::string task;
  std::string bytes(std::string("\0\x01\xff", 3) + "binário");
  std::unique_ptr<TempDir> keep;
  {
    // The current version on its embedded SQLite file.
    TestCloud old(runner, [](Config& c) { c.database_url.clear(); });
    std::string token = old.sign_up("migrar@example.com");
    task = create_task(old, token, "Tarefa antiga");
    old.wait_status(token, task, [](const std::string& s) { return s == "done"; });
    auto sqlite = open_sqlite(old.data_dir() / "zavo-cloud.db");
    sqlite->execute(
        "INSERT INTO staged_changes (id, user_id, task_id, type, tool_name, status, detail, path, "
        "before_exists, before_content, after_content, created_at, updated_at) VALUES ('m1', "
        "(SELECT id FROM users), NULL, 'action', 'write_file', 'applied', '{}', 'a.txt', 1, ?, ?, "
        "?, ?)",
        {Blob{bytes}, Blob{"novo"}, now_iso(), now_iso()});
    key = old.app().config().service_key;
    keep = std::make_unique<TempDir>();
    fs::copy(old.data_dir(), keep->path / "dados", fs::copy_options::recursive);
    data = keep->path / "dados";
  }
  auto log = target_dir.path / "migrate.log";
  ASSERT_EQ(run_migrate(data, url, log), 0) << read_file(log);
  EXPECT_NE(read_file(log).find("users: 1"), std::string::npos) << read_file(log);
  EXPECT_EQ(read_file(log).find("postgresql://zavo:"), std::string::npos);

  TestCloud now(nullptr, [&](Config& c) {
    c.database_url = url;
    c.service_key = key;
  });
  auto login = now.call("POST", "/api/auth/login",
                        json{{"email", "migrar@example.com"}, {"password", "senha-forte-1"}});
  ASSERT_EQ(login.status, 200) << login.body;
  std::string token = login.j["access_token"];
  auto tasks = now.call("GET", "/api/tasks", std::nullopt, token);
  ASSERT_EQ(tasks.j.size(), 1u);
  EXPECT_EQ(tasks.j[0]["id"], task);
  auto replay = read_sse(now.url("/api/tasks/" + task + "/events?token=" + token),
                         {"Last-Event-ID: 0"}, 100, 5s);
  ASSERT_FALSE(replay.events.empty());
  EXPECT_EQ(replay.events.back().data["status"], "done");
  auto pg = open_postgres(url, 1);
  EXPECT_EQ(pg->query_one("SELECT before_content FROM staged_changes WHERE id = 'm1'", {})->text(0),
            bytes);

  // A second copy into a database that has accounts copies nothing.
  EXPECT_NE(run_migrate(data, url, log), 0);
  EXPECT_NE(read_file(log).find("já tem contas"), std::string::npos) << read_file(log);
  EXPECT_EQ(pg->query_one("SELECT COUNT(*) FROM users", {})->integer(0), 1);
}

}  // namespace
}  // namespace zavo::cloud::test
