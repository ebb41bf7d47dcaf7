#pragma once
// Narrow platform interfaces, so that supervision and the native commands stay
// the same on every system; POSIX and GIO implementations live beside them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zavo {

// A started child process. The handle stays valid after the process ended.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;  // releases the handle; never kills or waits
  // Non-blocking; nullopt when the question itself failed.
  virtual std::optional<bool> has_exited() = 0;
  virtual void kill() = 0;  // forced; failures are ignored
  virtual void wait() = 0;  // until the process ended; failures are ignored
  virtual long pid() const = 0;
};

struct SpawnResult {
  std::unique_ptr<ChildProcess> child;  // null on failure
  std::string error;                    // the operating system's description
};

using EnvVars = std::vector<std::pair<std::string, std::string>>;

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program with no arguments, the caller's environment plus
  // `extra_env`, inherited working directory and standard streams.
  virtual SpawnResult spawn(const std::string& path, const EnvVars& extra_env) = 0;
  virtual unsigned long current_pid() const = 0;
};

class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep(std::chrono::seconds duration) = 0;
};

// Where the host's lines go (standard error).
class ErrorLog {
 public:
  virtual ~ErrorLog() = default;
  virtual void line(const std::string& text) = 0;
};

// Shows a file or folder in the system file manager.
class FileManager {
 public:
  virtual ~FileManager() = default;
  // nullopt on success, else the system's description of the failure.
  virtual std::optional<std::string> show_item(const std::string& path) = 0;
};

// Hands an address to the system's default handler.
class UriOpener {
 public:
  virtual ~UriOpener() = default;
  virtual std::optional<std::string> open(const std::string& uri) = 0;
};

// Real implementations.
#ifdef _WIN32
// Children join a Job Object that ends them when the host's process ends.
std::unique_ptr<ProcessLauncher> make_windows_launcher();
// `explorer /select,"…"`, and ShellExecuteW for addresses.
std::unique_ptr<FileManager> make_explorer_file_manager();
std::unique_ptr<UriOpener> make_shell_uri_opener();
#endif
std::unique_ptr<ProcessLauncher> make_posix_launcher();
std::unique_ptr<Clock> make_system_clock();
std::unique_ptr<ErrorLog> make_stderr_log();
std::unique_ptr<FileManager> make_desktop_file_manager();
std::unique_ptr<UriOpener> make_desktop_uri_opener();

// The folder of the running executable; an error description on failure.
struct ResourceDir {
  std::optional<std::string> path;
  std::string error;
};
ResourceDir resource_dir();

}  // namespace zavo
