// `zavo-cloud backup` while the service runs and writes, and `zavo-cloud
// restore` into a fresh data folder (and, on PostgreSQL, a fresh database):
// the account, its tasks with their conversations and events, its profiles
// with keys that still open with the same secrets.json, and its procedures
// are all there, and the copy is one consistent moment.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db/backup.hpp"
#include "support.hpp"
#include "util/crypto.hpp"

namespace zavo::cloud::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the service's executable with `args`; returns its exit code, its
// output in `output`.
int run_cli(const std::vector<std::string>& args, std::string& output) {
  TempDir dir;
  fs::path log = dir.path / "saida.txt";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    FILE* out = std::freopen(log.c_str(), "w", stdout);
    FILE* err = std::freopen(log.c_str(), "a", stderr);
    (void)out;
    (void)err;
    std::vector<std::string> all{"zavo-cloud"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(ZAVO_CLOUD_EXE, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  output = read_file(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::shared_ptr<TaskRunner> talking_runner() {
  return std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    auto msgs = ctx.take_messages();
    for (int i = 0; i < 5; ++i) {
      ctx.emit(json{{"tool_name", "file_read"},
                    {"status", "running"},
                    {"detail", {{"path", "parte-" + std::to_string(i) + ".txt"}}}});
    }
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", "Resumo: " + msgs.at(0)}}}));
    return RunOutcome{"done", json::object()};
  });
}

std::vector<json> all_events(TestCloud& cloud, const std::string& token, const std::string& id) {
  auto sse = read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token),
                      {"Last-Event-ID: 0"}, 1000, 10s);
  std::vector<json> out;
  for (const auto& e : sse.events) out.push_back(e.data);
  return out;
}

// Where the copy of a PostgreSQL schema is restored: a database of its own
// in the same cluster, its search path naming the same schema.
struct RestoreTarget {
  std::string url;
  std::string database;
  ~RestoreTarget() {
    if (database.empty()) return;
    try {
      open_postgres(std::getenv("ZAVO_TEST_DATABASE"), 1)
          ->execute("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    } catch (const std::exception&) {
    }
  }
};

void fill_restore_target(RestoreTarget& t, const std::string& source_url) {
  std::string base = std::getenv("ZAVO_TEST_DATABASE");
  t.database = "zavo_restauro_" + crypto::random_id().substr(0, 12);
  open_postgres(base, 1)->execute("CREATE DATABASE " + t.database);
  auto slash = base.rfind('/');
  std::string options = source_url.substr(source_url.find("options="));
  t.url = base.substr(0, slash + 1) + t.database + "?" + options;
}

TEST(Backups, ACopyTakenWhileTheServiceWritesRestoresEverything) {
  TempDir fresh;
  RestoreTarget target;
  fs::path copy;
  std::string token;
  std::string task;
  json tasks_before;
  json chat_before;
  std::vector<json> events_before;
  json profiles_before;
  json procedures_before;
  const std::string key = "sk-guardada-no-perfil-0123456789";
  TempDir copies;
  copy = copies.path / "copia.bin";
  std::string busy_task;
  {
    TestCloud cloud(talking_runner());
    token = cloud.sign_up("backup@example.com");
    auto created =
        cloud.call("POST", "/api/tasks", json{{"description", "Resumir contratos"}}, token);
    task = created.j["task_id"];
    cloud.wait_status(token, task, [](const std::string& s) { return s == "done"; });
    ASSERT_EQ(cloud
                  .call("POST", "/api/model-profiles",
                        json{{"label", "Principal"},
                             {"wire_format", "anthropic"},
                             {"base_url", "https://api.example.com"},
                             {"model", "modelo-grande"},
                             {"api_key", key},
                             {"supports_vision", false},
                             {"context_window_tokens", 200000},
                             {"supports_web_search", false},
                             {"supports_prompt_cache", false},
                             {"reasoning_enabled", nullptr},
                             {"reasoning_budget_tokens", nullptr}},
                        token)
                  .status,
              200);
    ASSERT_EQ(
        cloud
            .call("POST", "/api/procedures",
                  json{{"name", "Revisão mensal"}, {"roteiro_md", "# Passos\n\n1. Ler"}}, token)
            .status,
        200);
    tasks_before = cloud.call("GET", "/api/tasks", std::nullopt, token).j;
    chat_before = cloud.call("GET", "/api/tasks/" + task + "/chat", std::nullopt, token).j;
    events_before = all_events(cloud, token, task);
    profiles_before = cloud.call("GET", "/api/model-profiles", std::nullopt, token).j;
    procedures_before = cloud.call("GET", "/api/procedures", std::nullopt, token).j;
    ASSERT_GE(events_before.size(), 6u);

    // Another task's events keep arriving while the copy is taken.
    auto busy = cloud.call("POST", "/api/tasks", json{{"description", "Outra"}}, token);
    busy_task = busy.j["task_id"];
    cloud.wait_status(token, busy_task, [](const std::string& s) { return s == "done"; });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      for (int i = 0; i < 20000 && !stop; ++i) {
        cloud.app().tasks().append_event(busy_task, R"({"tool_name":"x","status":"running"})",
                                         false);
      }
    });
    std::string out;
    std::vector<std::string> args{"backup", "--to", copy.string(), "--data",
                                  cloud.data_dir().string()};
    if (testing_postgres()) {
      args.push_back("--database");
      args.push_back(cloud.app().config().database_url);
    }
    int rc = run_cli(args, out);
    stop = true;
    writer.join();
    ASSERT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("Cópia de segurança gravada"), std::string::npos) << out;
    EXPECT_EQ(fs::status(copy).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    // Restoring needs the secrets the keys are sealed with.
    std::vector<std::string> restore{"restore", "--from", copy.string(), "--data",
                                     fresh.path.string()};
    if (testing_postgres()) {
      fill_restore_target(target, cloud.app().config().database_url);
      restore.push_back("--database");
      restore.push_back(target.url);
    }
    EXPECT_EQ(run_cli(restore, out), 2) << out;
    EXPECT_NE(out.find("secrets.json"), std::string::npos) << out;
    restore.push_back("--secrets");
    restore.push_back((cloud.data_dir() / "secrets.json").string());
    ASSERT_EQ(run_cli(restore, out), 0) << out;
    // A second restore into the same place refuses to overwrite it.
    restore.resize(restore.size() - 2);
    EXPECT_EQ(run_cli(restore, out), 1) << out;
  }

  Config restored_cfg = load_config(fresh.path);
  TestCloud restored(nullptr, [&](Config& c) {
    c.data_dir = fresh.path;
    c.service_key = restored_cfg.service_key;
    c.database_url = target.url;
  });
  // The same session still signs in, and so does the password.
  EXPECT_EQ(restored.call("GET", "/api/auth/me", std::nullopt, token).j["email"],
            "backup@example.com");
  auto login = restored.call("POST", "/api/auth/login",
                             json{{"email", "backup@example.com"}, {"password", "senha-forte-1"}});
  EXPECT_EQ(login.status, 200);
  json tasks_after = restored.call("GET", "/api/tasks", std::nullopt, token).j;
  ASSERT_EQ(tasks_after.size(), 2u);
  EXPECT_EQ(tasks_after[1], tasks_before[0]);
  EXPECT_EQ(restored.call("GET", "/api/tasks/" + task + "/chat", std::nullopt, token).j,
            chat_before);
  EXPECT_EQ(all_events(restored, token, task), events_before);
  EXPECT_EQ(restored.call("GET", "/api/model-profiles", std::nullopt, token).j, profiles_before);
  EXPECT_EQ(restored.call("GET", "/api/procedures", std::nullopt, token).j, procedures_before);

  // The key opens with the same secrets.json.
  Database& db = restored.app().database();
  auto sealed = db.query_one("SELECT api_key_sealed FROM model_profiles", {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(crypto::open(restored_cfg.service_key, sealed->text(0)).value_or(""), key);
  // The events written during the copy are a gapless prefix: one moment.
  auto seqs = db.query("SELECT seq FROM task_events WHERE task_id = ? ORDER BY seq", {busy_task});
  for (std::size_t i = 0; i < seqs.size(); ++i) {
    ASSERT_EQ(seqs[i].integer(0), static_cast<std::int64_t>(i + 1));
  }
  auto last = db.query_one("SELECT last_event_seq FROM tasks WHERE id = ?", {busy_task});
  EXPECT_EQ(last->integer(0), static_cast<std::int64_t>(seqs.size()));
  // Tags of the lists start over: none from before the copy names them.
  EXPECT_FALSE(db.query_one("SELECT 1 FROM list_versions WHERE list_name = 'staged'", {}));
}

TEST(Backups, ThePasswordLeavesTheConnectionTextForTheEnvironment) {
  struct Case {
    std::string url;
    std::string password;
    std::vector<std::string> kept;
  };
  for (const Case& c : std::vector<Case>{
           {"postgresql://zavo:s3gr3d0@db.interna:5433/zavo?sslmode=require",
            "s3gr3d0",
            {"host='db.interna'", "port='5433'", "user='zavo'", "dbname='zavo'",
             "sslmode='require'"}},
           {"postgresql://zavo:p%27a%5Css@127.0.0.1/zavo", "p'a\\ss", {"user='zavo'"}},
           {"postgresql://zavo@127.0.0.1:5432/postgres?options=-csearch_path%3Dx",
            "",
            {"options='-csearch_path=x'"}},
       }) {
    SCOPED_TRACE(c.url);
    SplitConnection split = split_password(c.url);
    EXPECT_EQ(split.password, c.password);
    if (!c.password.empty()) {
      EXPECT_EQ(split.conninfo.find(c.password), std::string::npos);
    }
    EXPECT_EQ(split.conninfo.find("password"), std::string::npos);
    for (const auto& k : c.kept)
      EXPECT_NE(split.conninfo.find(k), std::string::npos) << split.conninfo;
  }
}

TEST(Backups, RestoreRefusesWhatIsNotACopy) {
  TempDir dir;
  write_file(dir.path / "nao-e-copia.bin", "isto não é um banco");
  TempDir fresh;
  load_config(fresh.path);  // a folder with its own secrets
  std::string out;
  std::vector<std::string> args{"restore", "--from", (dir.path / "nao-e-copia.bin").string(),
                                "--data", fresh.path.string()};
  if (testing_postgres()) GTEST_SKIP() << "pg_restore's own checks";
  EXPECT_EQ(run_cli(args, out), 1) << out;
  EXPECT_FALSE(fs::exists(fresh.path / "zavo-cloud.db"));
  EXPECT_EQ(run_cli({"backup"}, out), 2);
  EXPECT_NE(out.find("uso: zavo-cloud backup"), std::string::npos);
}

}  // namespace
}  // namespace zavo::cloud::test
