/*
 * Runs the zavo-cloud service, or a database command when the first argument is migrate, backup or
 * restore. Each command parses its own options, settles on a data folder and a database URL, and
 * reports a failed operation with exit code 1 and bad usage with 2. The service path lays the
 * command line over the loaded configuration, builds a CloudApp with a CloudHttpServer around it,
 * and sleeps until SIGINT or SIGTERM. Those signals have to be blocked before any thread starts,
 * or one could be delivered elsewhere instead of reaching sigwait.
 */
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app.hpp"
#include "config.hpp"
#include "db/backup.hpp"
#include "db/copy_database.hpp"
#include "http_server.hpp"
#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace {

std::filesystem::path default_data_dir() {
  // An empty XDG_DATA_HOME counts as unset; otherwise the result would be a relative "zavo-cloud"
  // folder.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg) / "zavo-cloud";
  }
  const char* home = std::getenv("HOME");
  // Without HOME the folder lands under the current directory, since a null pointer cannot build a
  // path.
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "zavo-cloud";
}

// Files installed with the service sit beside its executable.
std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // When the link cannot be read, the current directory stands in, so the caller gets a path and
  // no exception.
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
  // Starts at 2 because argv[1] is the command's own name.
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // An option given last, with no value after it, fails this test and falls through to the usage
    // message.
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
    // The configuration is loaded only when no --database was given, so an explicit URL needs
    // nothing from load_config.
    if (url.empty()) url = load_config(data).database_url;
    if (!is_postgres_url(url)) {
      std::cerr << "Informe o banco de destino com --database postgresql://…\n";
      return 2;
    }
    std::filesystem::path file = data / "zavo-cloud.db";
    // Checked before opening, so a mistyped --data ends with a message naming the path.
    if (!std::filesystem::exists(file)) {
      std::cerr << "Não há banco SQLite em " << file.string() << ".\n";
      return 1;
    }
    auto from = open_sqlite(file);
    // Both databases go through migrate before the copy, the source included, so this command may
    // also change the SQLite file.
    migrate(*from);
    auto to = open_postgres(url, 1);
    migrate(*to);
    for (const auto& [table, n] : copy_sqlite_database(*from, *to)) {
      std::cout << table << ": " << n << "\n";
    }
    // A PostgreSQL URL can carry a password, so the redacted form is what gets printed.
    std::cout << "Cópia concluída para " << redact_database_url(url) << ".\n";
  } catch (const std::exception& e) {
    std::cerr << "Falha na migração: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// The database a command works on: --database, else the data folder's
// configuration; "" for the folder's SQLite file.
std::string database_of(const std::filesystem::path& data, const std::string& given) {
  if (!given.empty()) return given;
  // Without secrets.json, load_config is not called and the answer is the folder's SQLite file.
  if (!std::filesystem::exists(data / "secrets.json")) return {};
  return zavo::cloud::load_config(data).database_url;
}

// `zavo-cloud backup --to ARQUIVO [--data PASTA] [--database URL]`: a copy of
// the database while the service runs.
int backup_command(int argc, char** argv) {
  std::filesystem::path data = default_data_dir();
  std::filesystem::path to;
  std::string url;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--to" && i + 1 < argc) {
      to = argv[++i];
    } else if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--database" && i + 1 < argc) {
      url = argv[++i];
    } else {
      // Clearing the target marks the arguments as bad even if --to came earlier: `backup --to
      // a.db --x` ends in the usage message below, not in a copy.
      to.clear();
      break;
    }
  }
  if (to.empty()) {
    std::cerr << "uso: zavo-cloud backup --to ARQUIVO [--data PASTA] [--database URL]\n";
    return 2;
  }
  using namespace zavo::cloud;
  auto started = std::chrono::steady_clock::now();
  try {
    url = database_of(data, url);
    if (is_postgres_url(url)) {
      backup_postgres(url, to);
    } else {
      backup_sqlite(data / "zavo-cloud.db", to);
    }
  } catch (const std::exception& e) {
    std::cerr << "Falha na cópia de segurança: " << e.what() << "\n";
    return 1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "Cópia de segurança gravada em " << to.string() << " ("
            << std::filesystem::file_size(to) << " bytes, " << secs << " s). Guarde o "
            << "secrets.json da pasta de dados à parte: sem ele as chaves de API não abrem.\n";
  return 0;
}

// `zavo-cloud restore --from ARQUIVO --data PASTA [--secrets ARQUIVO]
// [--database URL]`: brings a copy back into a data folder (and an empty
// database) that holds none yet.
int restore_command(int argc, char** argv) {
  std::filesystem::path from;
  std::filesystem::path data;
  std::filesystem::path secrets;
  std::string url;
  bool bad = false;
  for (int i = 2; i < argc && !bad; ++i) {
    std::string arg = argv[i];
    if (arg == "--from" && i + 1 < argc) {
      from = argv[++i];
    } else if (arg == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (arg == "--secrets" && i + 1 < argc) {
      secrets = argv[++i];
    } else if (arg == "--database" && i + 1 < argc) {
      url = argv[++i];
    } else {
      bad = true;
    }
  }
  // Unlike the other commands, this one has no default data folder: the place to be filled must be
  // named.
  if (bad || from.empty() || data.empty()) {
    std::cerr << "uso: zavo-cloud restore --from ARQUIVO --data PASTA [--secrets ARQUIVO] "
                 "[--database URL]\n";
    return 2;
  }
  using namespace zavo::cloud;
  namespace fs = std::filesystem;
  try {
    fs::path kept = data / "secrets.json";
    if (!secrets.empty()) {
      // An existing secrets.json is never replaced, because API keys already stored under it open
      // only with that file.
      if (fs::exists(kept)) {
        std::cerr << "A pasta já tem um secrets.json; não o substituo.\n";
        return 1;
      }
      fs::create_directories(data);
      // The folder is closed to other users before the secrets are copied in, so they are not
      // reachable during the moment before the file's own permissions are narrowed.
      fs::permissions(data, fs::perms::owner_all, fs::perm_options::replace);
      fs::copy_file(secrets, kept);
      fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    } else if (!fs::exists(kept)) {
      std::cerr << "Copie para " << data.string() << " o secrets.json da instalação original "
                << "(ou use --secrets): as chaves de API guardadas só abrem com ele.\n";
      return 2;
    }
    // Has to come after the secrets are in place, and before the URL is settled, since --database
    // wins over the configured one.
    Config cfg = load_config(data);  // checks the secrets and reads the folder's database
    if (url.empty()) url = cfg.database_url;
    if (is_postgres_url(url)) {
      restore_postgres(from, url);
    } else {
      restore_sqlite(from, data / "zavo-cloud.db");
    }
  } catch (const std::exception& e) {
    std::cerr << "Falha na restauração: " << e.what() << "\n";
    return 1;
  }
  std::cout << "Cópia restaurada em "
            << (is_postgres_url(url) ? redact_database_url(url) : data.string()) << ".\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zavo::log::set_service("zavo-cloud");
  // Commands are recognised only as the first argument; `--data x backup` goes to the option loop
  // below and ends in usage.
  if (argc > 1 && std::string(argv[1]) == "migrate") return migrate_command(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "backup") return backup_command(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "restore") return restore_command(argc, argv);
  std::string host = "127.0.0.1";
  int port = 8710;
  std::filesystem::path data = default_data_dir();
  std::vector<std::string> direct_roots;  // added to the configuration file's
  bool direct_per_account = false;
  std::string database_url;  // over the configuration file's
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Checks once that the four options taking a value have one, so the ++i in the branches below
    // stays within argv.
    if ((arg == "--listen" || arg == "--data" || arg == "--direct-root" || arg == "--database") &&
        i + 1 >= argc) {
      return usage();
    }
    if (arg == "--listen") {
      std::string v = argv[++i];
      // Splits at the last colon, so an IPv6 host keeps its own: "::1:8710" gives host "::1" and
      // port 8710.
      auto colon = v.rfind(':');
      if (colon == std::string::npos) return usage();
      host = v.substr(0, colon);
      try {
        port = std::stoi(v.substr(colon + 1));
      } catch (const std::exception&) {
        // stoi throws on text with no leading number and on values too large for an int, so
        // "host:" ends here.
        return usage();
      }
      // The range check keeps the later casts to uint16_t from changing the value. Port 0 is let
      // through, which is why the log line asks the server for its port.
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
  // Writing to a connection the client has closed then fails with an error instead of killing the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  using namespace zavo::cloud;
  try {
    crypto::init();
    Config cfg = load_config(data);
    cfg.listen_host = host;
    cfg.listen_port = static_cast<std::uint16_t>(port);
    cfg.name_model_file = executable_dir() / "modelo-nomes.txt";
    if (!database_url.empty()) cfg.database_url = database_url;
    // Roots from the command line extend the configured list, while --database replaces the
    // configured URL.
    cfg.acesso_direto.roots.insert(cfg.acesso_direto.roots.end(), direct_roots.begin(),
                                   direct_roots.end());
    // The flag can switch this on but cannot switch off what the configuration file enables.
    cfg.acesso_direto.per_account = cfg.acesso_direto.per_account || direct_per_account;
    CloudApp app(std::move(cfg));
    // Takes host and port from the locals because cfg has been moved away. Declared after app, the
    // server is destroyed first, so its handlers do not outlive the app they refer to.
    CloudHttpServer server(app, host, static_cast<std::uint16_t>(port));
    server.start();
    zavo::log::info("listening", {{"address", host + ":" + std::to_string(server.port())}});
    int sig = 0;
    // A signal that arrived during startup is still pending, being blocked, and is taken here at
    // once.
    sigwait(&signals, &sig);
    zavo::log::info("stopping", {{"signal", sig}});
    server.stop();
  } catch (const std::exception& e) {
    zavo::log::error("fatal", {{"error", e.what()}});
    return 1;
  }
  return 0;
}
