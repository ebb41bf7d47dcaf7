#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app.hpp"
#include "config.hpp"
#include "engine_routes.hpp"
#include "engine_runner.hpp"
#include "features_engine.hpp"
#include "http_server.hpp"
#include "util/crypto.hpp"
#include "util/log.hpp"

namespace {

std::filesystem::path default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "zavo-cloud";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "zavo-cloud";
}

// Files installed with the service sit beside its executable.
std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

int usage() {
  std::cerr << "uso: zavo-cloud [--listen HOST:PORTA] [--data PASTA] [--direct-root PASTA]... "
               "[--direct-per-account]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  int port = 8710;
  std::filesystem::path data = default_data_dir();
  std::vector<std::string> direct_roots;  // added to the configuration file's
  bool direct_per_account = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--listen" || arg == "--data" || arg == "--direct-root") && i + 1 >= argc) {
      return usage();
    }
    if (arg == "--listen") {
      std::string v = argv[++i];
      auto colon = v.rfind(':');
      if (colon == std::string::npos) return usage();
      host = v.substr(0, colon);
      try {
        port = std::stoi(v.substr(colon + 1));
      } catch (const std::exception&) {
        return usage();
      }
      if (port < 0 || port > 65535 || host.empty()) return usage();
    } else if (arg == "--data") {
      data = argv[++i];
    } else if (arg == "--direct-root") {
      direct_roots.emplace_back(argv[++i]);
    } else if (arg == "--direct-per-account") {
      direct_per_account = true;
    } else {
      return usage();
    }
  }

  // Signals are taken by sigwait below, so every thread started later blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  using namespace zavo::cloud;
  try {
    crypto::init();
    Config cfg = load_config(data);
    cfg.listen_host = host;
    cfg.listen_port = static_cast<std::uint16_t>(port);
    cfg.name_model_file = executable_dir() / "modelo-nomes.txt";
    cfg.acesso_direto.roots.insert(cfg.acesso_direto.roots.end(), direct_roots.begin(),
                                   direct_roots.end());
    cfg.acesso_direto.per_account = cfg.acesso_direto.per_account || direct_per_account;
    std::string service_key = cfg.service_key;
    CloudApp app(std::move(cfg));
    register_engine_routes(app.router(), {app.accounts(), app.database(), app.runtime().scopes(),
                                          app.runtime().files(), service_key});
    EngineSources sources = sources_from_db(app.database(), service_key);
    install_engine_features(app, sources, service_key);
    app.runtime().set_runner(std::make_shared<EngineRunner>(app.runtime(), std::move(sources)));
    CloudHttpServer server(app, host, static_cast<std::uint16_t>(port));
    server.start();
    log_event("info", "listening", {{"address", host + ":" + std::to_string(server.port())}});
    int sig = 0;
    sigwait(&signals, &sig);
    log_event("info", "stopping", {{"signal", sig}});
    server.stop();
  } catch (const std::exception& e) {
    log_event("error", "fatal", {{"error", e.what()}});
    return 1;
  }
  return 0;
}
