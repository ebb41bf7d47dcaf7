// POSIX processes and standard error.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "lib/platform.hpp"

extern char** environ;

namespace zavo {

namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  std::optional<bool> has_exited() override {
    if (reaped_) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      return true;
    }
    if (r == 0) return false;
    return std::nullopt;
  }

  void kill() override {
    if (!reaped_) ::kill(pid_, SIGKILL);
  }

  void wait() override {
    if (reaped_) return;
    int status = 0;
    pid_t r = 0;
    do {
      r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
  }

  long pid() const override { return pid_; }

 private:
  pid_t pid_;
  bool reaped_ = false;
};

class PosixLauncher final : public ProcessLauncher {
 public:
  SpawnResult spawn(const std::string& path, const EnvVars& extra_env) override {
    std::vector<std::string> env_storage;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string entry(*e);
      bool overridden = false;
      for (const auto& [key, value] : extra_env) {
        if (entry.starts_with(key + "=")) overridden = true;
      }
      if (!overridden) env_storage.push_back(entry);
    }
    for (const auto& [key, value] : extra_env) env_storage.push_back(key + "=" + value);
    std::vector<char*> envp;
    envp.reserve(env_storage.size() + 1);
    for (auto& entry : env_storage) envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string program = path;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data());
    if (rc != 0) return {nullptr, std::strerror(rc)};
    return {std::make_unique<PosixChild>(pid), {}};
  }

  unsigned long current_pid() const override { return static_cast<unsigned long>(::getpid()); }
};

class StderrLog final : public ErrorLog {
 public:
  void line(const std::string& text) override { std::cerr << text << std::endl; }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_posix_launcher() { return std::make_unique<PosixLauncher>(); }
std::unique_ptr<ErrorLog> make_stderr_log() { return std::make_unique<StderrLog>(); }

ResourceDir resource_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {std::nullopt, error.message()};
  return {exe.parent_path().string(), {}};
}

}  // namespace zavo
