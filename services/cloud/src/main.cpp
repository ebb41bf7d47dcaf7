#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app.hpp"
#include "config.hpp"
#include "db/copy_database.hpp"
#include "http_server.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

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
  std::cerr << "uso: zavo-cloud [--listen HOST:PORTA] [--data PASTA] [--database URL] "
               "[--direct-root PASTA]... [--direct-per-account]\n";
  return 2;
}

// `zavo-cloud migrate --data PASTA --database URL`: copies the data folder's
// SQLite database into an empty PostgreSQL one.
int migrate_command(int argc, char** argv) {
  std::filesystem::path data = default_data_dir();
  std::string url;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--database" && i + 1 < argc) {
      url = argv[++i];
    } else {
      std::cerr << "uso: zavo-cloud migrate [--data PASTA] --database postgresql://…\n";
      return 2;
    }
  }
  using namespace zavo::cloud;
  try {
    if (url.empty()) url = load_config(data).database_url;
    if (!is_postgres_url(url)) {
      std::cerr << "Informe o banco de destino com --database postgresql://…\n";
      return 2;
    }
    std::filesystem::path file = data / "zavo-cloud.db";
    if (!std::filesystem::exists(file)) {
      std::cerr << "Não há banco SQLite em " << file.string() << ".\n";
      return 1;
    }
    auto from = open_sqlite(file);
    migrate(*from);
    auto to = open_postgres(url, 1);
    migrate(*to);
    for (const auto& [table, n] : copy_sqlite_database(*from, *to)) {
      std::cout << table << ": " << n << "\n";
    }
    std::cout << "Cópia concluída para " << redact_database_url(url) << ".\n";
  } catch (const std::exception& e) {
    std::cerr << "Falha na migração: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zavo::log::set_service("zavo-cloud");
  if (argc > 1 && std::string(argv[1]) == "migrate") return migrate_command(argc, argv);
  std::string host = "127.0.0.1";
  int port = 8710;
  std::filesystem::path data = default_data_dir();
  std::vector<std::string> direct_roots;  // added to the configuration file's
  bool direct_per_account = false;
  std::string database_url;  // over the configuration file's
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--listen" || arg == "--data" || arg == "--direct-root" || arg == "--database") &&
        i + 1 >= argc) {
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
    } else if (arg == "--database") {
      database_url = argv[++i];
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
    if (!database_url.empty()) cfg.database_url = database_url;
    cfg.acesso_direto.roots.insert(cfg.acesso_direto.roots.end(), direct_roots.begin(),
                                   direct_roots.end());
    cfg.acesso_direto.per_account = cfg.acesso_direto.per_account || direct_per_account;
    CloudApp app(std::move(cfg));
    CloudHttpServer server(app, host, static_cast<std::uint16_t>(port));
    server.start();
    zavo::log::info("listening", {{"address", host + ":" + std::to_string(server.port())}});
    int sig = 0;
    sigwait(&signals, &sig);
    zavo::log::info("stopping", {{"signal", sig}});
    server.stop();
  } catch (const std::exception& e) {
    zavo::log::error("fatal", {{"error", e.what()}});
    return 1;
  }
  return 0;
}
