// The set-up assistant's switch, its installation from a download served on
// loopback (progress, SHA-256 check, retry) and the machine's figures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "assistant/model_download.hpp"
#include "support.hpp"
#include "zavo/server.hpp"

namespace zavo::cloud::test {
namespace {

// Serves one file on loopback: `/modelo.gguf` whole with its length, and
// `/lento.gguf` in two halves as a stream that waits for release() between
// them.
class FileServer {
 public:
  explicit FileServer(std::string content)
      : content_(std::move(content)),
        server_(http::ServerOptions{}, [this](const http::Request& req) { return handle(req); }) {
    server_.start();
  }
  ~FileServer() {
    release();
    server_.stop();
  }
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  std::string url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/" + name;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  http::Reply handle(const http::Request& req) {
    {
      std::lock_guard lock(mutex_);
      ++requests_;
    }
    if (req.path == "/modelo.gguf") {
      http::Response r;
      r.body = content_;
      return r;
    }
    if (req.path == "/lento.gguf") {
      http::StreamResponse s;
      s.produce = [this](http::StreamWriter& w) {
        const std::size_t half = content_.size() / 2;
        if (!w.write(std::string_view(content_).substr(0, half))) return;
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
        lock.unlock();
        w.write(std::string_view(content_).substr(half));
      };
      return s;
    }
    http::Response r;
    r.status = 404;
    return r;
  }

  std::string content_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  int requests_ = 0;
  http::Server server_;
};

std::string model_bytes() {
  std::string s(std::size_t{3} * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>((i * 131) % 251);
  return s;
}

std::string sha_of(const std::string& content) {
  TempDir d;
  write_file(d.path / "f", content);
  return file_sha256(d.path / "f");
}

json wait_status(TestCloud& cloud, const std::string& token,
                 const std::function<bool(const json&)>& done) {
  json s;
  for (int i = 0; i < 500; ++i) {
    s = cloud.call("GET", "/api/assistant/setup/status", std::nullopt, token).j;
    if (done(s)) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return s;
}

bool at_rest(const json& s) {
  return s.value("status", "") == "ready" || s.value("status", "") == "error";
}

TEST(AssistantSettings, TheSwitchIsPerAccountAndAnOffAssistantDoesNotInstall) {
  TestCloud cloud;
  std::string ana = cloud.sign_up("ana@example.com");
  std::string bia = cloud.sign_up("bia@example.com");
  EXPECT_EQ(cloud.call("GET", "/api/assistant/settings", std::nullopt, ana).j["enabled"], true);
  auto off = cloud.call("POST", "/api/assistant/settings", json{{"enabled", false}}, ana);
  EXPECT_EQ(off.j, (json{{"enabled", false}}));
  EXPECT_EQ(cloud.call("GET", "/api/assistant/setup/status", std::nullopt, ana).j["status"],
            "disabled");
  EXPECT_EQ(cloud.call("POST", "/api/assistant/setup/start", std::nullopt, ana).status, 409);
  EXPECT_EQ(cloud.call("GET", "/api/assistant/settings", std::nullopt, bia).j["enabled"], true);
  for (const auto& body : {json::object(), json{{"enabled", "sim"}}}) {
    EXPECT_EQ(cloud.call("POST", "/api/assistant/settings", body, ana).status, 400) << body.dump();
  }
  EXPECT_EQ(cloud.call("GET", "/api/assistant/settings").status, 401);
}

TEST(AssistantSetup, DownloadsWithProgressChecksTheDigestAndBecomesReady) {
  const std::string content = model_bytes();
  FileServer files(content);
  TestCloud cloud(nullptr, [&](Config& c) {
    c.assistente.source_url = files.url("lento.gguf");
    c.assistente.sha256 = sha_of(content);
  });
  std::string token = cloud.sign_up("ana@example.com");
  auto before = cloud.call("GET", "/api/assistant/setup/status", std::nullopt, token).j;
  EXPECT_EQ(before["status"], "not_started");

  auto started = cloud.call("POST", "/api/assistant/setup/start", std::nullopt, token);
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.j["status"], "downloading");

  // Half the file has arrived and the rest is held back.
  json mid = wait_status(
      cloud, token, [](const json& s) { return s.value("bytes_downloaded", 0) > 0 || at_rest(s); });
  EXPECT_EQ(mid["status"], "downloading");
  EXPECT_EQ(mid["passo"], 2);
  EXPECT_EQ(mid["arquivo_label"], "assistente-local.gguf");
  EXPECT_LT(mid["bytes_downloaded"].get<std::int64_t>(), static_cast<std::int64_t>(content.size()));
  EXPECT_FALSE(mid["passo_label"].get<std::string>().empty());
  files.release();

  json done = wait_status(cloud, token, at_rest);
  ASSERT_EQ(done["status"], "ready") << done.dump();
  EXPECT_EQ(done["passo"], done["passo_total"]);
  EXPECT_EQ(done["bytes_downloaded"], content.size());
  EXPECT_TRUE(done["error"].is_null());
  EXPECT_GT(done["tamanho_local_gb"].get<double>(), 0.0);
  bool checked = false;
  for (const auto& line : done["log"]) {
    checked = checked || (line["nivel"] == "ok" &&
                          line["texto"].get<std::string>().find("SHA-256") != std::string::npos);
  }
  EXPECT_TRUE(checked);
  EXPECT_EQ(read_file(cloud.data_dir() / "assistente" / "assistente-local.gguf"), content);

  // Installed once: starting again downloads nothing.
  EXPECT_EQ(cloud.call("POST", "/api/assistant/setup/start", std::nullopt, token).j["status"],
            "ready");
  EXPECT_EQ(files.requests(), 1);
}

TEST(AssistantSetup, AFileThatDoesNotMatchItsDigestIsRejectedAndRetried) {
  const std::string content = model_bytes();
  FileServer files(content);
  std::string corrupted_digest = sha_of(content + "x");
  TestCloud cloud(nullptr, [&](Config& c) {
    c.assistente.source_url = files.url("modelo.gguf");
    c.assistente.sha256 = corrupted_digest;
  });
  std::string token = cloud.sign_up("ana@example.com");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    cloud.call("POST", "/api/assistant/setup/start", std::nullopt, token);
    json s = wait_status(cloud, token, at_rest);
    ASSERT_EQ(s["status"], "error") << s.dump();
    EXPECT_NE(s["error"].get<std::string>().find("SHA-256"), std::string::npos);
    EXPECT_FALSE(s["error_hint"].get<std::string>().empty());
    EXPECT_EQ(s["log"].back()["nivel"], "erro");
    EXPECT_EQ(files.requests(), attempt);
  }
  // Nothing of the bad file is kept or used.
  EXPECT_FALSE(std::filesystem::exists(cloud.data_dir() / "assistente" / "assistente-local.gguf"));
  EXPECT_FALSE(
      std::filesystem::exists(cloud.data_dir() / "assistente" / "assistente-local.gguf.part"));
}

TEST(AssistantSetup, FailuresBeforeTheFileEndInAnErrorWithAHint) {
  FileServer files("x");
  const std::vector<std::pair<std::string, std::string>> sources{
      {"", std::string(64, 'a')},                       // no source configured
      {files.url("falta.gguf"), std::string(64, 'a')},  // the source answers 404
      {files.url("modelo.gguf"), "nao-e-um-digest"},    // no digest to check against
  };
  for (const auto& source : sources) {
    TestCloud cloud(nullptr, [&](Config& c) {
      c.assistente.source_url = source.first;
      c.assistente.sha256 = source.second;
    });
    std::string token = cloud.sign_up("ana@example.com");
    cloud.call("POST", "/api/assistant/setup/start", std::nullopt, token);
    json s = wait_status(cloud, token, at_rest);
    EXPECT_EQ(s["status"], "error") << source.first;
    EXPECT_FALSE(s["error"].get<std::string>().empty());
    EXPECT_FALSE(s["error_hint"].get<std::string>().empty());
  }
}

TEST(AssistantHardware, ReportsThisMachine) {
  TestCloud cloud;
  std::string token = cloud.sign_up("ana@example.com");
  auto hw = cloud.call("GET", "/api/assistant/hardware", std::nullopt, token).j;
  EXPECT_GE(hw["cpu_count"].get<int>(), 1);
  EXPECT_GT(hw["ram_total_gb"].get<double>(), 0.0);
  EXPECT_TRUE(hw["gpu_free_vram_gb"].is_null() || hw["gpu_free_vram_gb"].is_number());
  EXPECT_EQ(cloud.call("GET", "/api/assistant/hardware").status, 401);
}

}  // namespace
}  // namespace zavo::cloud::test
