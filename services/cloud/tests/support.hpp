#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app.hpp"
#include "http_server.hpp"

namespace zavo::cloud::test {

using json = nlohmann::json;

struct HttpResult {
  long status = 0;
  std::string body;
  json j;                                      // parsed body, or null
  std::map<std::string, std::string> headers;  // lower-case names
  [[nodiscard]] std::string detail() const {
    return j.is_object() && j.contains("detail") && j["detail"].is_string()
               ? j["detail"].get<std::string>()
               : std::string();
  }
};

struct SseEvent {
  std::string id;
  std::string type;
  json data;
};

struct SseResult {
  long status = 0;
  std::vector<SseEvent> events;
  bool closed_by_server = false;  // false when we gave up waiting
};

// The database behind a test's data folder. With ZAVO_TEST_BACKEND=postgresql
// it is a schema of its own in the cluster at ZAVO_TEST_DATABASE (created on
// first use, dropped with the folder), so runs never see each other; else ""
// (the SQLite file in the folder).
std::string test_database_url(const std::filesystem::path& data_dir);
// Opens the database the service with this data folder uses.
std::unique_ptr<Database> open_test_database(const std::filesystem::path& data_dir);
bool testing_postgres();

// A temporary directory removed at destruction.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::filesystem::path path;
};

HttpResult http_request(const std::string& method, const std::string& url,
                        const std::optional<json>& body = std::nullopt,
                        const std::string& token = {},
                        const std::vector<std::string>& headers = {});

// Sends `raw` as the body, byte for byte.
HttpResult http_raw(const std::string& method, const std::string& url, const std::string& raw,
                    const std::string& token = {});

// Reads an event stream until the server closes it, `max_events` arrived, or
// `wait` passed.
SseResult read_sse(const std::string& url, const std::vector<std::string>& headers,
                   std::size_t max_events, std::chrono::milliseconds wait);

// A runner whose behaviour each test scripts.
class ScriptedRunner final : public TaskRunner {
 public:
  using Script = std::function<RunOutcome(RunContext&)>;
  explicit ScriptedRunner(Script script) : script_(std::move(script)) {}
  RunOutcome run(RunContext& ctx) override { return script_(ctx); }
  RunOutcome audit(RunContext& ctx) override {
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", "auditoria"}}}));
    return {};
  }

 private:
  Script script_;
};

// The service in-process on an ephemeral loopback port with its own data folder.
class TestCloud {
 public:
  // Tasks run by `runner`; none, without it (the service without an agent).
  explicit TestCloud(std::shared_ptr<TaskRunner> runner = nullptr,
                     const std::function<void(Config&)>& tweak = nullptr);
  // The service with its agent engine, as it runs, but for `overrides`.
  explicit TestCloud(CloudOverrides overrides, const std::function<void(Config&)>& tweak = nullptr);
  ~TestCloud();

  [[nodiscard]] std::string url(const std::string& path) const;
  HttpResult call(const std::string& method, const std::string& path,
                  const std::optional<json>& body = std::nullopt, const std::string& token = {},
                  const std::vector<std::string>& headers = {}) const;
  // Registers a fresh account and returns its token.
  std::string sign_up(const std::string& email, const std::string& password = "senha-forte-1");
  // Sets the account's work folder to `dir`.
  void set_scope(const std::string& token, const std::filesystem::path& dir);
  // Polls the task until its status satisfies `pred`; returns the last status.
  std::string wait_status(const std::string& token, const std::string& task_id,
                          const std::function<bool(const std::string&)>& pred,
                          std::chrono::milliseconds wait = std::chrono::seconds(10));

  CloudApp& app() { return *app_; }
  const std::filesystem::path& data_dir() const { return data_.path; }
  std::uint16_t port() const { return server_->port(); }

 private:
  TempDir data_;
  std::unique_ptr<CloudApp> app_;
  std::unique_ptr<CloudHttpServer> server_;
};

// The real executable, started as operators start it, on a free port.
struct CloudProcess {
  int pid = -1;
  std::string base;  // http://127.0.0.1:PORT
};
CloudProcess start_process(const std::filesystem::path& data, const std::filesystem::path& log);
// Sends `signal` and waits; returns the exit status as waitpid reports it.
int stop_process(CloudProcess& p, int signal);

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& content);

}  // namespace zavo::cloud::test
