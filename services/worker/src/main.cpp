// zavo-worker: started by the desktop program beside itself, with no
// arguments and ZAVO_APP_PID and ZAVO_WORKER_TOKEN (the secret every request
// must show) in the environment. `--port` and `--data-dir` exist for tests only.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

#include "app.hpp"
#include "memory_tuning.hpp"
#include "parent_watch.hpp"
#include "stop_signal.hpp"
#include "zavo/log.hpp"
#include "zavo/server.hpp"

namespace {

std::filesystem::path default_data_dir() {
#ifdef _WIN32
  if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
    return std::filesystem::path(local) / "zavo-worker";
  }
#endif
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / "zavo-worker";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local" / "share" / "zavo-worker";
  }
  return std::filesystem::temp_directory_path() / "zavo-worker";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zavo;
  worker::keep_answer_buffers_mapped();
  worker::AppOptions options;
  options.data_dir = default_data_dir();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<uint16_t>(std::stoi(argv[++i]));
    } else if (arg == "--data-dir" && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else {
      std::cerr << "Argumento desconhecido: " << arg << "\n";
      return 2;
    }
  }

  // Without the secret nobody could be told apart from any other local
  // process: refuse to serve at all rather than serve everyone.
  auto token = worker::take_token_from_environment();
  if (!token) {
    log::error("no_worker_token", {{"variable", worker::kAccessTokenVariable}});
    std::cerr << "O worker local precisa da chave de acesso em " << worker::kAccessTokenVariable
              << " (pelo menos 32 caracteres).\n";
    return 2;
  }

  worker::prepare_stop_signals();

  options.access_token = std::move(*token);
  worker::WorkerApp app(options);
  http::ServerOptions server_options;
  server_options.host = "127.0.0.1";
  server_options.port = options.port;
  server_options.max_body_bytes = 8u << 20;
  http::Server server(server_options, [&app](const http::Request& r) { return app.handle(r); });
  try {
    server.start();
  } catch (const std::exception& e) {
    log::error("listen_failed", {{"error", e.what()}});
    return 1;
  }
  app.set_port(server.port());
  log::info("worker_listening", {{"port", server.port()}});

  if (auto pid = worker::parse_app_pid(std::getenv("ZAVO_APP_PID"))) {
    worker::watch_parent(*pid, [] {
      log::info("app_gone_exiting");
      worker::request_stop();
    });
  } else {
    log::warn("no_app_pid");
  }

  const int received = worker::wait_for_stop();
  log::info("worker_stopping", {{"signal", received}});
  app.shutdown();
  server.stop();
  return 0;
}
