#include "fixture.hpp"

#include <unistd.h>

#include <atomic>

#include "zavo/log.hpp"

namespace zavo::worker::testing {

namespace fs = std::filesystem;

void WorkerFixture::SetUp() {
  static std::atomic<int> counter{0};
  log::set_enabled(false);
  root_ = fs::temp_directory_path() /
          ("zavo-worker-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fs::remove_all(root_);
  work_ = root_ / "trabalho";
  other_ = root_ / "outra";
  fs::create_directories(work_);
  fs::create_directories(other_);
  AppOptions options;
  options.port = 0;
  options.data_dir = root_ / "dados";
  options.access_token = token_;
  adjust(options);
  app_ = std::make_unique<WorkerApp>(options);
  server_ = std::make_unique<http::Server>(
      http::ServerOptions{}, [this](const http::Request& r) { return app_->handle(r); });
  server_->start();
  port_ = server_->port();
  app_->set_port(port_);
}

void WorkerFixture::TearDown() {
  server_->stop();
  app_->shutdown();
  app_.reset();
  fs::remove_all(root_);
}

Answer WorkerFixture::call(const std::string& method, const std::string& path,
                           const nlohmann::json& body, http::Headers headers) {
  if (headers.count("Authorization") == 0) headers["Authorization"] = "Bearer " + token_;
  return send(method, path, body, std::move(headers));
}

Answer WorkerFixture::send(const std::string& method, const std::string& path,
                           const nlohmann::json& body, http::Headers headers) {
  std::string payload;
  if (!body.is_null()) {
    payload = body.is_string() ? body.get<std::string>() : body.dump();
    headers["Content-Type"] = "application/json";
  }
  auto response =
      http::request(method, "http://127.0.0.1:" + std::to_string(port_) + path, headers, payload);
  Answer answer;
  answer.status = response.status;
  answer.headers = response.headers;
  answer.raw = response.body;
  answer.body = nlohmann::json::parse(response.body, nullptr, false);
  return answer;
}

void WorkerFixture::authorise(const std::vector<std::string>& folders) {
  auto answer = call("POST", "/canal/pastas", {{"pastas", folders}});
  ASSERT_EQ(answer.status, 200) << answer.raw;
}

std::string WorkerFixture::ws_base() const { return "ws://127.0.0.1:" + std::to_string(port_); }

std::string WorkerFixture::enc(const std::string& text) const {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace zavo::worker::testing
