// The clients over TLS against a small peer with certificates made for the
// test: a trusted certificate for 127.0.0.1 works for https:// and wss://; a
// certificate for another name, or from an authority nobody trusts, is
// refused before anything is sent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zavo/client.hpp"

namespace fs = std::filesystem;
using namespace zavo::http;

namespace {

// openssl's own tool makes a self-signed certificate for `san`.
void make_certificate(const fs::path& dir, const std::string& name, const std::string& san) {
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=zavo-teste"
      " -addext subjectAltName=" +
      san + " -keyout " + (dir / (name + ".key")).string() + " -out " +
      (dir / (name + ".pem")).string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The Python peer, serving one certificate until the test ends.
class TlsPeer {
 public:
  TlsPeer(const fs::path& dir, const std::string& name) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      const std::string cert = (dir / (name + ".pem")).string();
      const std::string key = (dir / (name + ".key")).string();
      ::execlp("python3", "python3", ZAVO_TLS_PEER, cert.c_str(), key.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    stdin_ = to_child[1];
    FILE* out = ::fdopen(from_child[0], "r");
    if (out != nullptr && std::fscanf(out, "%d", &port_) != 1) port_ = 0;
    if (out != nullptr) std::fclose(out);
  }
  ~TlsPeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

TEST(TlsClient, SpeaksHttpsAndWssToATrustedPeerAndRefusesOthers) {
  const fs::path dir = fs::temp_directory_path() / ("zavo-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  make_certificate(dir, "certo", "IP:127.0.0.1");
  make_certificate(dir, "estranho", "IP:127.0.0.1");
  make_certificate(dir, "outro-nome", "DNS:servidor.exemplo");
  // Only these two are trusted in this process (read when TLS is first used).
  {
    std::ofstream bundle(dir / "confiaveis.pem");
    bundle << std::ifstream(dir / "certo.pem").rdbuf()
           << std::ifstream(dir / "outro-nome.pem").rdbuf();
  }
  ::setenv("SSL_CERT_FILE", (dir / "confiaveis.pem").c_str(), 1);

  TlsPeer trusted(dir, "certo");
  ASSERT_GT(trusted.port(), 0);
  const std::string base = "127.0.0.1:" + std::to_string(trusted.port());

  auto answer = request("GET", "https://" + base + "/api/protecao/modelo-nomes");
  EXPECT_EQ(answer.status, 200);
  auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(body["linha"], "GET /api/protecao/modelo-nomes HTTP/1.1");
  EXPECT_EQ(body["host"], base);

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> received;
  auto link = WebSocketClient::connect(
      "wss://" + base + "/api/worker/canal", {{"Authorization", "Bearer x"}},
      [&](std::string_view message) {
        std::lock_guard lock(mutex);
        received.emplace_back(message);
        cv.notify_all();
      },
      [] {});
  ASSERT_TRUE(link->send_text("olá"));
  ASSERT_TRUE(link->send_text(std::string(70000, 'x')));  // a long frame crosses TLS records
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() == 2; }));
  }
  EXPECT_EQ(received[0], "eco: olá");
  EXPECT_EQ(received[1].size(), 70005u);
  link->close();
  EXPECT_TRUE(link->wait_closed(std::chrono::seconds(5)));

  // A certificate from an authority nobody trusts, and a trusted one that
  // names another host: both refused, for requests and WebSockets alike.
  TlsPeer untrusted(dir, "estranho");
  TlsPeer misnamed(dir, "outro-nome");
  for (int port : {untrusted.port(), misnamed.port()}) {
    const std::string other = "127.0.0.1:" + std::to_string(port);
    EXPECT_THROW(request("GET", "https://" + other + "/"), ClientError) << other;
    EXPECT_THROW(WebSocketClient::connect(
                     "wss://" + other + "/", {}, [](std::string_view) {}, [] {}),
                 ClientError)
        << other;
  }
  fs::remove_all(dir);
}

}  // namespace
