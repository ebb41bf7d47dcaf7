// The updater plug-in against a real HTTP server on loopback: checks, the
// download's events, signature refusals and the hand-over to the installer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "minisign_fixture.hpp"
#include "shell/updater_plugin.hpp"
#include "update/http_fetch.hpp"
#include "update/manifest.hpp"
#include "zavo/server.hpp"

namespace zavo {
namespace {

using nlohmann::json;

// Notes what would be installed instead of running it, and answers with an empty optional, which
// means the launch worked. The plug-in owns this object, so the records go to vectors of the
// fixture, where the tests can read them.
class RecordingInstaller final : public update::UpdateInstaller {
 public:
  RecordingInstaller(std::vector<std::string>& launched, std::vector<std::string>& versions)
      : launched_(launched), versions_(versions) {}
  std::optional<std::string> launch(const std::string& package_path,
                                    const std::string& version) override {
    // Read now: the path must still hold the verified file when handed over.
    launched_.push_back(testing::read_text(package_path));
    versions_.push_back(version);
    return std::nullopt;
  }

 private:
  std::vector<std::string>& launched_;
  std::vector<std::string>& versions_;
};

// Short bounds, so that a test sees each one end a download within seconds.
update::DownloadLimits test_limits() {
  // The size ceiling is not set here and keeps its default. The expected messages in
  // DownloadsStayWithinTheirSizeAndTime quote the values below, such as "4 s" and "1 KB/s por 1
  // s", so both have to change together.
  update::DownloadLimits limits;
  limits.total_time = std::chrono::seconds(4);
  limits.low_speed_bytes_per_second = 1024;
  limits.low_speed_window = std::chrono::seconds(1);
  return limits;
}

// The trusted comment the release script signs with.
std::string release_comment(const std::string& version, const std::string& file) {
  // For example "zavo-desktop 1.0.3 pacote.tar.gz". The updater takes the signed version from this
  // text and compares it with the one the manifest offers.
  return "zavo-desktop " + version + " " + file;
}

// Each test gets its own keys, server and plug-in. A test sets the manifest with serve(), asks for
// "check", and passes the returned `rid` to the download and install operations. The plug-in runs
// on the test's thread while the server answers on its own, so the manifest, its status and the
// request counts are guarded by mutex_.
class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The updater is given the public key of "release"; "other" exists to make signatures that it
    // has to refuse.
    ASSERT_TRUE(keys_.make_key("release") && keys_.make_key("other"));
    package_ = std::string(700000, 'z');
    // Puts the low byte of the index at each 97th place, for instance 291 - 256 = 35 at index 291.
    // A lost, repeated or misplaced chunk then shows when the contents are compared, which a run
    // of equal letters would hide.
    for (std::size_t i = 0; i < package_.size(); i += 97) package_[i] = static_cast<char>(i);
    testing::write_text(keys_.path("pacote.tar.gz"), package_);
    // The same bytes under another name, so that its signature differs from the good one by the
    // key and not by the content.
    testing::write_text(keys_.path("alheio.tar.gz"), package_);
    ASSERT_TRUE(keys_.sign("release", keys_.path("pacote.tar.gz"), false,
                           release_comment("1.0.3", "pacote.tar.gz")));
    ASSERT_TRUE(keys_.sign("other", keys_.path("alheio.tar.gz"), false,
                           release_comment("1.0.3", "alheio.tar.gz")));

    server_ = std::make_unique<
        http::Server>(http::ServerOptions{}, [this](const http::Request& r) -> http::Reply {
      // Held until the handler returns. The streaming bodies are handed back as functions and run
      // after that, without the lock, which is why sent_ is atomic.
      std::unique_lock guard(mutex_);
      ++requests_[r.path];
      if (r.path == "/atualizacao/latest.json") {
        return http::Response{manifest_status_, {{"Content-Type", "application/json"}}, manifest_};
      }
      if (r.path == "/pacote.tar.gz") return http::Response{200, {}, package_};
      // The same package without an announced length, which leaves the client to find the end by
      // itself.
      if (r.path == "/sem-tamanho.tar.gz") {
        return http::StreamResponse{200, {}, [this](http::StreamWriter& out) {
                                      // 700000 bytes make ten pieces of 65536 and a last one of
                                      // 44640; substr shortens the last piece by itself.
                                      for (std::size_t at = 0; at < package_.size(); at += 65536) {
                                        out.write(std::string_view(package_).substr(at, 65536));
                                      }
                                    }};
      }
      // The package and then more, without a length: up to 64 MiB unless the
      // client hangs up first.
      if (r.path == "/sem-fim.tar.gz") {
        return http::StreamResponse{200, {}, [this](http::StreamWriter& out) {
                                      const std::string piece(65536, 'z');
                                      bool open = out.write(package_);
                                      sent_ += package_.size();
                                      // 1024 pieces of 64 KiB make the 64 MiB. A failed write
                                      // means the client has hung up and ends the loop.
                                      for (int i = 0; open && i < 1024; ++i) {
                                        open = out.write(piece);
                                        if (open) sent_ += piece.size();
                                      }
                                    }};
      }
      // Two bytes every half second, at most for 20 s.
      if (r.path == "/gotejando.tar.gz") {
        return http::StreamResponse{200, {}, [this](http::StreamWriter& out) {
                                      // Two bytes per half second are 4 bytes per second, far
                                      // under the 1024 that test_limits() asks for. Checking for a
                                      // lost client ends the route early instead of letting it run
                                      // for its full 20 s.
                                      for (int i = 0; i < 40 && !out.client_gone(); ++i) {
                                        if (!out.write(package_.substr(2 * i, 2))) break;
                                        sent_ += 2;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                      }
                                    }};
      }
      // Steady and above the slowest pace, yet far longer than the time allowed.
      if (r.path == "/devagar.tar.gz") {
        return http::StreamResponse{200, {}, [this](http::StreamWriter& out) {
                                      // 8192 bytes every 100 ms are about 80 KB per second, well
                                      // above the slowest pace. The package needs 86 such pieces,
                                      // more than 8 s, so the total time of 4 s is the bound that
                                      // ends this download.
                                      for (std::size_t at = 0; at < package_.size(); at += 8192) {
                                        if (!out.write(std::string_view(package_).substr(at, 8192)))
                                          break;
                                        sent_ += 8192;
                                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                      }
                                    }};
      }
      return http::Response{404, {}, "não há"};
    });
    // The port is known once the server runs, and the address of the manifest is built from it.
    // The settings and the plug-in therefore come after this call.
    server_->start();
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());

    // The running version is 1.0.2, so 1.0.3 counts as an update. Downloads go to the key folder,
    // which is where leftovers() looks.
    update::UpdaterSettings settings{base_ + "/atualizacao/latest.json",
                                     keys_.public_key("release"),
                                     "1.0.2",
                                     update::target_keys("linux", "x86_64"),
                                     true,
                                     keys_.dir().string(),
                                     test_limits()};
    // Kept for the test that calls the download function directly, without the plug-in.
    settings_ = settings;
    // Both runners call their function at once on the calling thread, so an operation has finished
    // when call() returns and the events can be read without a lock. The request to exit is merely
    // counted, or it would end the test program.
    shell::UpdaterPorts ports{
        [](std::function<void()> task) { task(); },
        [](std::function<void()> work) { work(); },
        [this](std::uint64_t channel, json message) {
          events_.push_back({{"channel", channel}, {"message", std::move(message)}});
        },
        [this] { ++exits_; },
    };
    plugin_ = std::make_unique<shell::UpdaterPlugin>(
        settings, std::make_unique<RecordingInstaller>(launched_, launched_versions_), table_,
        std::move(ports));
  }

  // The handlers use members such as requests_ and sent_, which are declared after server_ and so
  // destroyed before it. The server has to stop while they still exist.
  void TearDown() override { server_->stop(); }

  // Takes effect with the next request for the manifest, so it has to come before the "check" that
  // should see it.
  void serve(int status, const std::string& body) {
    std::lock_guard guard(mutex_);
    manifest_status_ = status;
    manifest_ = body;
  }

  // A manifest offering `version` at `file`, with the signature made for
  // `signed_file` and the package's size (or `size`).
  std::string manifest(const std::string& version, const std::string& file,
                       const std::string& signed_file,
                       const std::string& date = "2026-12-01T10:00:00Z",
                       std::optional<std::uint64_t> size = std::nullopt) {
    // `file` decides what is downloaded and `signed_file` whose signature goes with it; naming two
    // different ones is how the tests build a mismatch. `signed_file` must have been signed
    // already. The size is the package's true one unless a case announces another.
    return json{{"version", version},
                {"notes", "Novidades"},
                {"pub_date", date},
                {"platforms",
                 {{"linux-x86_64",
                   {{"url", base_ + "/" + file},
                    {"signature", keys_.signature_of(keys_.path(signed_file))},
                    {"size", size.value_or(package_.size())}}}}}}
        .dump();
  }

  int requests_of(const std::string& path) {
    std::lock_guard guard(mutex_);
    return requests_[path];
  }

  // Download folders left in the download directory.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    // The folder also holds the keys, packages and signatures, so the entries are picked by the
    // prefix of their name.
    for (const auto& entry : std::filesystem::directory_iterator(keys_.dir())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("zavo-atualizacao-")) found.push_back(name);
    }
    return found;
  }

  // Runs one operation and returns its answer. The callback writes to a local variable, which
  // works because the ports run everything before plugin_->call returns. An operation the plug-in
  // does not know fails the expectation, and a missing answer comes back as the failure "sem
  // resposta".
  shell::CallResult call(const std::string& op, const json& args = json::object()) {
    std::optional<shell::CallResult> answer;
    EXPECT_TRUE(plugin_->call(op, args, [&](shell::CallResult r) { answer = std::move(r); }));
    return answer.value_or(shell::CallResult::failure("sem resposta"));
  }

  // Declared first and so destroyed last: the folder stays until the plug-in and the server are
  // gone.
  testing::MinisignFolder keys_;
  std::string package_;
  std::mutex mutex_;
  int manifest_status_ = 200;
  std::string manifest_;
  std::unique_ptr<http::Server> server_;
  std::string base_;
  // Shared with the ResourcesPlugin that one test makes, so that closing a `rid` there is seen by
  // the updater.
  std::shared_ptr<shell::ResourceTable> table_ = std::make_shared<shell::ResourceTable>();
  std::unique_ptr<shell::UpdaterPlugin> plugin_;
  update::UpdaterSettings settings_;
  std::map<std::string, int> requests_;
  std::atomic<std::uint64_t> sent_{0};  // bytes the streaming routes sent
  std::vector<json> events_;
  std::vector<std::string> launched_;
  std::vector<std::string> launched_versions_;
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
          // With 1.0.2 running, 1.0.3 is offered while 1.0.2 and 1.0.1 are not, so the versions
          // are compared by order and not merely for being different.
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
              R"({"version":"1.0.3","platforms":{"windows-x86_64":{"url":"https://z.example/x","signature":"s","size":1}}})",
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
      // The number by which the later operations name this update.
      EXPECT_TRUE(answer.value["rid"].is_number_unsigned());
    } else if (outcome == "none") {
      ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
      // Having nothing to offer is a success with a null value, which the page can tell from an
      // error.
      EXPECT_TRUE(answer.value.is_null()) << c.what;
    } else {
      // A broken manifest or a bad status must not pass for "no update"; the message has to name
      // the cause.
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
    // Both routes serve the same bytes, so one signature fits both. The file name in its comment
    // is pacote.tar.gz in either case, and the second one still installs: that name is not held
    // against the address.
    serve(200, manifest("1.0.3", c.file, "pacote.tar.gz"));
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << found.error;
    const json rid = found.value["rid"];

    // Finding an update is not enough; "install" refuses until the download has succeeded.
    EXPECT_EQ(call("install", {{"rid", rid}}).error, "a atualização ainda não foi baixada");
    const auto downloaded = call("download", {{"rid", rid}, {"onEvent", 7}});
    ASSERT_TRUE(downloaded.ok) << c.file << ": " << downloaded.error;

    // At least one event of each kind; with fewer, the order checked below would prove little.
    ASSERT_GE(events_.size(), 3u) << c.file;
    std::uint64_t received = 0;
    for (std::size_t i = 0; i < events_.size(); ++i) {
      EXPECT_EQ(events_[i]["channel"], 7);
      const json& message = events_[i]["message"];
      // The position decides the kind: first "Started", last "Finished", and "Progress" in
      // between. With four events, the second and third have to be progress.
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
      // Without a length from the server the field is left out, rather than sent as null or zero.
      EXPECT_FALSE(started.contains("contentLength")) << c.file;
    }
    // The chunk lengths add up to the whole package, so the page can work out its progress from
    // them.
    EXPECT_EQ(received, package_.size()) << c.file;

    const int exits_before = exits_;
    // The answer is not looked at; the effects are what counts: one launch with the exact bytes
    // and one request to exit.
    call("install", {{"rid", rid}});
    ASSERT_EQ(launched_.size(), 1u) << c.file;
    EXPECT_EQ(launched_[0], package_) << c.file;
    EXPECT_EQ(launched_versions_, std::vector<std::string>{"1.0.3"}) << c.file;
    // Emptied here so that the next case again compares a list with a single version.
    launched_versions_.clear();
    EXPECT_EQ(exits_, exits_before + 1) << c.file;
  }
}

TEST_F(UpdateFlow, NothingUnverifiedReachesTheInstaller) {
  // A signature by the other key over the same bytes as the served package.
  const std::string other = keys_.signature_of(keys_.path("alheio.tar.gz"));
  struct Case {
    const char* what;
    std::string manifest;
    const char* error;
  };
  // Each manifest offers 1.0.3, so "check" accepts it and the refusal has to come from the
  // download. Two of them have no "platforms" and carry the address, signature and size at the top
  // level, a form that is read as well. The other host is the same server reached as localhost.
  for (const Case& c : {
           Case{"signed by another key", manifest("1.0.3", "pacote.tar.gz", "alheio.tar.gz"),
                "assinatura da atualização inválida: a assinatura foi feita com outra chave"},
           // The manifest names a file on another host; only the signature counts.
           Case{"another host's file, its own signature",
                json{{"version", "1.0.3"},
                     {"url",
                      "http://localhost:" + std::to_string(server_->port()) + "/pacote.tar.gz"},
                     {"signature", other},
                     {"size", package_.size()}}
                    .dump(),
                "outra chave"},
           Case{"signature of another file", manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz"),
                "não confere"},
           Case{"missing file", manifest("1.0.3", "nada.tar.gz", "pacote.tar.gz"), "respondeu 404"},
           Case{"garbled signature",
                json{{"version", "1.0.3"},
                     {"url", base_ + "/pacote.tar.gz"},
                     {"signature", "eA=="},
                     {"size", package_.size()}}
                    .dump(),
                "formato desconhecido"},
       }) {
    std::string body = c.manifest;
    // This case needs a signature that does not exist when the table is built, so its manifest is
    // replaced here.
    if (std::string(c.what) == "signature of another file") {
      // Same key, other bytes: sign a longer file and serve the original.
      testing::write_text(keys_.path("outro.tar.gz"), package_ + "x");
      ASSERT_TRUE(keys_.sign("release", keys_.path("outro.tar.gz"), false,
                             release_comment("1.0.3", "outro.tar.gz")));
      body = manifest("1.0.3", "pacote.tar.gz", "outro.tar.gz");
    }
    serve(200, body);
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << c.what << ": " << found.error;
    // Download and installation in one call: a failure in the first half must keep the second from
    // running.
    const auto answer = call("download_and_install", {{"rid", found.value["rid"]}, {"onEvent", 1}});
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
    // A refused file does not count as downloaded, so a separate "install" cannot pick it up
    // afterwards.
    EXPECT_EQ(call("install", {{"rid", found.value["rid"]}}).error,
              "a atualização ainda não foi baixada")
        << c.what;
  }
  EXPECT_TRUE(launched_.empty());
  EXPECT_EQ(exits_, 0);
  // Refused downloads leave nothing behind in the download folder.
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(UpdateFlow, DownloadNeedsALiveUpdateAndAChannel) {
  serve(200, manifest("1.0.3", "pacote.tar.gz", "pacote.tar.gz"));
  const auto found = call("check");
  ASSERT_TRUE(found.ok);
  const json rid = found.value["rid"];
  // Works on the same table as the updater, as the page does when it closes an update it no longer
  // needs.
  shell::ResourcesPlugin resources(table_);
  struct Case {
    const char* what;
    json args;
    const char* error;
  };
  // The arguments are checked before anything is fetched. An id that was never given out is
  // reported as gone, while a wrong type, a missing channel or a negative one is reported with the
  // name of the argument.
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
  // After closing, the id that worked before gets the same answer as an unknown one.
  bool closed = false;
  resources.call("close", {{"rid", rid}}, [&](shell::CallResult r) { closed = r.ok; });
  EXPECT_TRUE(closed);
  EXPECT_NE(call("download", {{"rid", rid}, {"onEvent", 1}}).error.find("não existe mais"),
            std::string::npos);
  // Not even "Started" was sent, because each refusal came before the download began.
  EXPECT_TRUE(events_.empty());
}

// A release signed long ago is still signed: the version its signature names
// must be the one offered, and newer than the running one, before any byte
// of it is fetched.
TEST_F(UpdateFlow, AnOldSignedReleaseIsNeverInstalledAsANewOne) {
  // The same bytes as the served package, so the signature itself holds and the version in its
  // comment is the sole thing wrong.
  testing::write_text(keys_.path("antigo.tar.gz"), package_);
  ASSERT_TRUE(keys_.sign("release", keys_.path("antigo.tar.gz"), false,
                         release_comment("0.0.1", "antigo.tar.gz")));
  testing::write_text(keys_.path("sem-versao.tar.gz"), package_);
  ASSERT_TRUE(keys_.sign("release", keys_.path("sem-versao.tar.gz"), false, "zavo teste"));
  struct Case {
    const char* what;
    std::string manifest;
    const char* error;
  };
  // In the second case the signature is good and both versions are newer than the running 1.0.2.
  // It is still refused, because the signed 1.0.3 is not the 1.0.4 on offer. A comment without a
  // version is refused as well, since there is nothing to compare.
  for (const Case& c : {
           Case{"0.0.1 offered as 9.9.9", manifest("9.9.9", "pacote.tar.gz", "antigo.tar.gz"),
                "o arquivo assinado é da versão 0.0.1, e não da 9.9.9 oferecida"},
           Case{"1.0.3 offered as 1.0.4", manifest("1.0.4", "pacote.tar.gz", "pacote.tar.gz"),
                "é da versão 1.0.3, e não da 1.0.4"},
           Case{"a signature that names no version",
                manifest("1.0.3", "pacote.tar.gz", "sem-versao.tar.gz"),
                "a assinatura não diz de que versão é o arquivo"},
       }) {
    // The counter runs through the whole test, so each case compares it with its own starting
    // value.
    const int fetched_before = requests_of("/pacote.tar.gz");
    serve(200, c.manifest);
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << c.what << ": " << found.error;
    const auto answer = call("download_and_install", {{"rid", found.value["rid"]}, {"onEvent", 1}});
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
    EXPECT_EQ(requests_of("/pacote.tar.gz"), fetched_before) << c.what << ": fetched";
  }
  // The same rule without the check in front: the running version again.
  update::FoundUpdate same{"1.0.2",
                           "1.0.2",
                           {},
                           {},
                           json::object(),
                           base_ + "/pacote.tar.gz",
                           keys_.signature_of(keys_.path("pacote.tar.gz")),
                           package_.size()};
  // The running, offered and signed versions are all 1.0.3 now. The signature agrees with the
  // offer, so the one rule left to refuse it is that an update has to be newer. "check" would have
  // answered "no update", hence the direct call.
  update::UpdaterSettings running_103 = settings_;
  running_103.current_version = "1.0.3";
  same.version = "1.0.3";
  const auto again = update::download_update(running_103, same, {});
  EXPECT_NE(again.error.find("a versão 1.0.3 não é mais nova que a instalada (1.0.3)"),
            std::string::npos)
      << again.error;
  EXPECT_TRUE(launched_.empty());
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// Whatever the server sends, a download stops at the announced size, at the
// ceiling, at the overall time and at the slowest pace, with a sentence for
// the prompt's error line, and leaves nothing on disk.
TEST_F(UpdateFlow, DownloadsStayWithinTheirSizeAndTime) {
  const std::uint64_t size = package_.size();
  struct Case {
    const char* what;
    const char* file;
    std::uint64_t announced;
    const char* error;
    // Whether the package may be requested at all before the refusal.
    bool fetched;
  };
  // Size is checked at several moments. 600 << 20 bytes are 600 MB in the message, above the 512
  // MB ceiling, and are refused before a request. A server length of 700000 against an announced
  // 699999 is too much, and against 700010 the download ends 10 bytes short. For a stream without
  // a length, the bytes received are what gives it away.
  for (const Case& c : {
           Case{"streamed without a length, beyond the size", "sem-fim.tar.gz", size,
                "o servidor enviou mais que os 0,7 MB anunciados; o download foi interrompido",
                true},
           Case{"a length beyond the size", "pacote.tar.gz", size - 1, "enviou mais que os", true},
           Case{"shorter than announced", "pacote.tar.gz", size + 10,
                "o download terminou com 700.000 dos 700.010 bytes anunciados", true},
           Case{"a size above the ceiling", "pacote.tar.gz", std::uint64_t{600} << 20,
                "a atualização anuncia 600,0 MB, mais que o limite de 512,0 MB", false},
           Case{"two bytes every half second", "gotejando.tar.gz", size,
                "o download ficou lento demais (menos de 1 KB/s por 1 s) e foi interrompido", true},
           Case{"steady but too long", "devagar.tar.gz", size,
                "o download passou de 4 s e foi interrompido", true},
       }) {
    events_.clear();
    // Counts afresh for each case, since the limit below applies to a single download.
    sent_ = 0;
    const int fetched_before = requests_of(std::string("/") + c.file);
    serve(200, manifest("1.0.3", c.file, "pacote.tar.gz", "2026-12-01T10:00:00Z", c.announced));
    const auto found = call("check");
    ASSERT_TRUE(found.ok && found.value.is_object()) << c.what << ": " << found.error;
    const auto start = std::chrono::steady_clock::now();
    const auto answer = call("download", {{"rid", found.value["rid"]}, {"onEvent", 1}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_NE(answer.error.find(c.error), std::string::npos) << c.what << ": " << answer.error;
    // Compares "was requested" with the expected value, so it also fails if the file above the
    // ceiling was asked for.
    EXPECT_EQ(requests_of(std::string("/") + c.file) > fetched_before, c.fetched) << c.what;
    // Both clocks are far shorter than what the slow routes would take.
    EXPECT_LT(took, std::chrono::seconds(8)) << c.what;
    // The first file's bytes at most, not the server's 64 MiB.
    EXPECT_LT(sent_.load(), std::uint64_t{16} << 20) << c.what;
    EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.what;
    // "Started" and "Progress" may have gone out before the stop, but "Finished" would tell the
    // page that the file is ready.
    for (const json& event : events_) {
      EXPECT_NE(event["message"]["event"], "Finished") << c.what;
    }
  }
  EXPECT_TRUE(launched_.empty());
}

// What reaches the disk: never a byte beyond the bound, however long the
// server goes on.
TEST_F(UpdateFlow, AStreamWithoutALengthWritesNoMoreThanTheBound) {
  const std::string path = keys_.path("sem-fim.bin").string();
  // 1000 falls inside the first write of the server, while the package's size falls exactly
  // between the package and the endless rest. The times are longer than in the other tests, so
  // that the size is the bound that is hit.
  for (const std::uint64_t bound : {std::uint64_t{1000}, std::uint64_t{package_.size()}}) {
    const update::DownloadOutcome outcome =
        update::download_to_file(base_ + "/sem-fim.tar.gz", path, {},
                                 {bound, std::chrono::seconds(10), 1024, std::chrono::seconds(5)});
    // The outcome names the bound that ended the transfer. The cut file is still there at this
    // level, with exactly `bound` bytes, so its size on disk can be measured.
    EXPECT_EQ(outcome.exceeded, update::ExceededBound::size) << bound;
    EXPECT_EQ(outcome.bytes, bound);
    EXPECT_EQ(std::filesystem::file_size(path), bound);
  }
}

}  // namespace
}  // namespace zavo
