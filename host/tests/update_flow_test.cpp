// The updater plug-in against a real HTTP server on loopback: checks, the
// download's events, signature refusals and the hand-over to the installer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>

#include "minisign_fixture.hpp"
#include "shell/updater_plugin.hpp"
#include "update/manifest.hpp"
#include "zavo/server.hpp"

namespace zavo {
namespace {

using nlohmann::json;

class RecordingInstaller final : public update::UpdateInstaller {
 public:
  explicit RecordingInstaller(std::vector<std::string>& launched) : launched_(launched) {}
  std::optional<std::string> launch(const std::string& package_path) override {
    // Read now: the path must still hold the verified file when handed over.
    launched_.push_back(testing::read_text(package_path));
    return std::nullopt;
  }

 private:
  std::vector<std::string>& launched_;
};

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys_.make_key("release") && keys_.make_key("other"));
    package_ = std::string(700000, 'z');
    for (std::size_t i = 0; i < package_.size(); i += 97) package_[i] = static_cast<char>(i);
    testing::write_text(keys_.path("pacote.tar.gz"), package_);
    testing::write_text(keys_.path("alheio.tar.gz"), package_);
    ASSERT_TRUE(keys_.sign("release", keys_.path("pacote.tar.gz")));
    ASSERT_TRUE(keys_.sign("other", keys_.path("alheio.tar.gz")));

    server_ = std::make_unique<
        http::Server>(http::ServerOptions{}, [this](const http::Request& r) -> http::Reply {
      std::lock_guard guard(mutex_);
      if (r.path == "/atualizacao/latest.json") {
        return http::Response{manifest_status_, {{"Content-Type", "application/json"}}, manifest_};
      }
      if (r.path == "/pacote.tar.gz") return http::Response{200, {}, package_};
      if (r.path == "/sem-tamanho.tar.gz") {
        return http::StreamResponse{200, {}, [this](http::StreamWriter& out) {
                                      for (std::size_t at = 0; at < package_.size(); at += 65536) {
                                        out.write(std::string_view(package_).substr(at, 65536));
                                      }
                                    }};
      }
      return http::Response{404, {}, "não há"};
    });
    server_->start();
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());

    update::UpdaterSettings settings{base_ + "/atualizacao/latest.json",
                                     keys_.public_key("release"),
                                     "1.0.2",
                                     update::target_keys("linux", "x86_64"),
                                     true,
                                     keys_.dir().string()};
    shell::UpdaterPorts ports{
        [](std::function<void()> task) { task(); },
        [](std::function<void()> work) { work(); },
        [this](std::uint64_t channel, json message) {
          events_.push_back({{"channel", channel}, {"message", std::move(message)}});
        },
        [this] { ++exits_; },
    };
    plugin_ = std::make_unique<shell::UpdaterPlugin>(
        settings, std::make_unique<RecordingInstaller>(launched_), table_, std::move(ports));
  }

  void TearDown() override { server_->stop(); }

  void serve(int status, const std::string& body) {
    std::lock_guard guard(mutex_);
    manifest_status_ = status;
    manifest_ = body;
  }

  // A manifest offering `version` at `file`, with the signature made for `signed_file`.
  std::string manifest(const std::string& version, const std::string& file,
                       const std::string& signed_file,
                       const std::string& date = "2026-12-01T10:00:00Z") {
    return json{{"version", version},
                {"notes", "Novidades"},
                {"pub_date", date},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", base_ + "/" + file},
                    {"signature", keys_.signature_of(keys_.path(signed_file))}}}}}}
        .dump();
  }

  shell::CallResult call(const std::string& op, const json& args = json::object()) {
    std::optional<shell::CallResult> answer;
    EXPECT_TRUE(plugin_->call(op, args, [&](shell::CallResult r) { answer = std::move(r); }));
    return answer.value_or(shell::CallResult::failure("sem resposta"));
  }

  testing::MinisignFolder keys_;
  std::string package_;
  std::mutex mutex_;
  int manifest_status_ = 200;
  std::string manifest_;
  std::unique_ptr<http::Server> server_;
  std::string base_;
  std::shared_ptr<shell::ResourceTable> table_ = std::make_shared<shell::ResourceTable>();
  std::unique_ptr<shell::UpdaterPlugin> plugin_;
  std::vector<json> events_;
  std::vector<std::string> launched_;
  int exits_ = 0;
};

TEST_F(UpdateFlow, CheckFindsOnlyANewerVersion) {
  struct Case {
    const char* what;
    int status;
    std::string body;
    const char* outcome;  // "update", "none" or a part of the error
  };
  for (
      const Case& c : {
          Case{"newer version", 200, manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz"), "update"},
          Case{"no content", 204, "", "none"},
          Case{"same version", 200, manifest("1.0.2", "pacote.tar.gz", "pacote.tar.gz"), "none"},
          Case{"older version", 200, manifest("1.0.1", "pacote.tar.gz", "pacote.tar.gz"), "none"},
          Case{"server error", 500, "{}", "respondeu 500"},
          Case{"unparsable pub_date", 200,
               manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz", "1 de dezembro"),
               "`1 de dezembro`"},
          Case{
              "another system only", 200,
              R"({"version":"1.0.3","platforms":{"windows-x86_64":{"url":"https://z.example/x","signature":"s"}}})",
              "não tem versão para este sistema"},
      }) {
    serve(c.status, c.body);
    const auto answer = call("check");
    const std::string outcome(c.outcome);
    if (outcome == "update") {
      ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
      EXPECT_EQ(answer.value["version"], "1.0.3");
      EXPECT_EQ(answer.value["currentVersion"], "1.0.2");
      EXPECT_EQ(answer.value["body"], "Novidades");
      EXPECT_EQ(answer.value["date"], "2026-12-01T10:00:00Z");
      EXPECT_EQ(answer.value["rawJson"]["version"], "1.0.3");
      EXPECT_TRUE(answer.value["rid"].is_number_unsigned());
    } else if (outcome == "none") {
      ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
      EXPECT_TRUE(answer.value.is_null()) << c.what;
    } else {
      EXPECT_FALSE(answer.ok) << c.what;
      EXPECT_NE(answer.error.find(outcome), std::string::npos) << c.what << ": " << answer.error;
    }
  }
}

TEST_F(UpdateFlow, DownloadReportsStartedProgressFinishedThenInstalls) {
  struct Case {
    const char* file;
    std::optional<std::uint64_t> content_length;
  };
  for (const Case& c :
       {Case{"pacote.tar.gz", package_.size()}, Case{"sem-tamanho.tar.gz", std::nullopt}}) {
    events_.clear();
    launched_.clear();
    serve(200, manifest("1.0.3", c.file, "pacote.tar.gz"));
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << found.error;
    const json rid = found.value["rid"];

    EXPECT_EQ(call("install", {{"rid", rid}}).error, "a atualização ainda não foi baixada");
    const auto downloaded = call("download", {{"rid", rid}, {"onEvent", 7}});
    ASSERT_TRUE(downloaded.ok) << c.file << ": " << downloaded.error;

    ASSERT_GE(events_.size(), 3u) << c.file;
    std::uint64_t received = 0;
    for (std::size_t i = 0; i < events_.size(); ++i) {
      EXPECT_EQ(events_[i]["channel"], 7);
      const json& message = events_[i]["message"];
      const std::string expected = i == 0                    ? "Started"
                                   : i + 1 == events_.size() ? "Finished"
                                                             : "Progress";
      ASSERT_EQ(message["event"], expected) << c.file << " event " << i;
      if (expected == "Progress") received += message["data"]["chunkLength"].get<std::uint64_t>();
    }
    const json& started = events_.front()["message"]["data"];
    if (c.content_length) {
      EXPECT_EQ(started["contentLength"], *c.content_length) << c.file;
    } else {
      EXPECT_FALSE(started.contains("contentLength")) << c.file;
    }
    EXPECT_EQ(received, package_.size()) << c.file;

    const int exits_before = exits_;
    call("install", {{"rid", rid}});
    ASSERT_EQ(launched_.size(), 1u) << c.file;
    EXPECT_EQ(launched_[0], package_) << c.file;
    EXPECT_EQ(exits_, exits_before + 1) << c.file;
  }
}

TEST_F(UpdateFlow, NothingUnverifiedReachesTheInstaller) {
  const std::string other = keys_.signature_of(keys_.path("alheio.tar.gz"));
  struct Case {
    const char* what;
    std::string manifest;
    const char* error;
  };
  for (const Case& c : {
           Case{"signed by another key", manifest("1.0.3", "pacote.tar.gz", "alheio.tar.gz"),
                "assinatura da atualização inválida: a assinatura foi feita com outra chave"},
           // The manifest names a file on another host; only the signature counts.
           Case{"another host's file, its own signature",
                json{{"version", "1.0.3"},
                     {"url",
                      "http://localhost:" + std::to_string(server_->port()) + "/pacote.tar.gz"},
                     {"signature", other}}
                    .dump(),
                "outra chave"},
           Case{"signature of another file", manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz"),
                "não confere"},
           Case{"missing file", manifest("1.0.3", "nada.tar.gz", "pacote.tar.gz"), "respondeu 404"},
           Case{"garbled signature",
                json{{"version", "1.0.3"}, {"url", base_ + "/pacote.tar.gz"}, {"signature", "eA=="}}
                    .dump(),
                "formato desconhecido"},
       }) {
    std::string body = c.manifest;
    if (std::string(c.what) == "signature of another file") {
      // Same key, other bytes: sign a longer file and serve the original.
      testing::write_text(keys_.path("outro.tar.gz"), package_ + "x");
      ASSERT_TRUE(keys_.sign("release", keys_.path("outro.tar.gz")));
      body = manifest("1.0.3", "pacote.tar.gz", "outro.tar.gz");
    }
    serve(200, body);
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << c.what << ": " << found.error;
    const auto answer = call("download_and_install", {{"rid", found.value["rid"]}, {"onEvent", 1}});
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
    EXPECT_EQ(call("install", {{"rid", found.value["rid"]}}).error,
              "a atualização ainda não foi baixada")
        << c.what;
  }
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(exits_, 0);
  // Refused downloads leave nothing behind in the download folder.
  for (const auto& entry : std::filesystem::directory_iterator(keys_.dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("zavo-atualizacao-")) << entry.path();
  }
}

TEST_F(UpdateFlow, DownloadNeedsALiveUpdateAndAChannel) {
  serve(200, manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz"));
  const auto found = call("check");
  ASSERT_TRUE(found.ok);
  const json rid = found.value["rid"];
  shell::ResourcesPlugin resources(table_);
  struct Case {
    const char* what;
    json args;
    const char* error;
  };
  for (const Case& c : {
           Case{"unknown update", {{"rid", 999}, {"onEvent", 1}}, "não existe mais"},
           Case{"update as text", {{"rid", "1"}, {"onEvent", 1}}, "`rid`"},
           Case{"no channel", {{"rid", rid}}, "`onEvent`"},
           Case{"negative channel", {{"rid", rid}, {"onEvent", -1}}, "`onEvent`"},
       }) {
    const auto answer = call("download", c.args);
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
  }
  bool closed = false;
  resources.call("close", {{"rid", rid}}, [&](shell::CallResult r) { closed = r.ok; });
  EXPECT_TRUE(closed);
  EXPECT_NE(call("download", {{"rid", rid}, {"onEvent", 1}}).error.find("não existe mais"),
            std::string::npos);
  EXPECT_TRUE(events_.empty());
}

}  // namespace
}  // namespace zavo
