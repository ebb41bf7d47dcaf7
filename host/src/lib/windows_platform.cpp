// Windows processes and standard error. Every child joins one Job Object that
// closes with the host's process, so the worker dies with the host even when
// the host is killed.
#include <windows.h>

#include <filesystem>
#include <iostream>
#include <mutex>

#include "lib/platform.hpp"
#include "zavo/win_text.hpp"

namespace zavo {

namespace {

using win::Handle;

// Lives as long as the process: its last handle closing is what kills the
// children.
HANDLE host_job() {
  static const HANDLE job = [] {
    HANDLE created = ::CreateJobObjectW(nullptr, nullptr);
    if (created == nullptr) return created;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(created, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return created;
  }();
  return job;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(Handle process, DWORD id) : process_(std::move(process)), id_(id) {}

  std::optional<bool> has_exited() override {
    const DWORD state = ::WaitForSingleObject(process_.get(), 0);
    if (state == WAIT_OBJECT_0) return true;
    if (state == WAIT_TIMEOUT) return false;
    return std::nullopt;
  }
  void kill() override { ::TerminateProcess(process_.get(), 1); }
  void wait() override { ::WaitForSingleObject(process_.get(), INFINITE); }
  long pid() const override { return static_cast<long>(id_); }

 private:
  Handle process_;
  DWORD id_;
};

// The caller's environment with `extra` set (names compare without case, as
// Windows does), as a sorted-free UTF-16 block.
std::vector<wchar_t> environment_with(const EnvVars& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW(); strings != nullptr) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      bool overridden = false;
      for (const auto& [key, value] : extra) {
        const std::wstring prefix = win::widen(key) + L"=";
        overridden = overridden || _wcsnicmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
      }
      if (!overridden) entries.push_back(text);
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [key, value] : extra) entries.push_back(win::widen(key + "=" + value));
  std::vector<wchar_t> block;
  for (const auto& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

class WindowsLauncher final : public ProcessLauncher {
 public:
  SpawnResult spawn(const std::string& path, const EnvVars& extra_env) override {
    const std::wstring program = win::widen(path);
    std::wstring line = win::quote_argument(program);
    auto environment = environment_with(extra_env);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Suspended until it is in the job, so nothing it starts escapes it.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                          environment.data(), nullptr, &startup, &info)) {
      return {nullptr, win::error_text(::GetLastError())};
    }
    Handle process(info.hProcess);
    Handle thread(info.hThread);
    if (host_job() == nullptr || !::AssignProcessToJobObject(host_job(), process.get())) {
      const std::string error = win::error_text(::GetLastError());
      ::TerminateProcess(process.get(), 1);
      return {nullptr, error};
    }
    ::ResumeThread(thread.get());
    return {std::make_unique<WindowsChild>(std::move(process), info.dwProcessId), {}};
  }

  unsigned long current_pid() const override { return ::GetCurrentProcessId(); }
};

// A program of the window subsystem has no console: its lines also go to the
// debugger's output.
class StderrLog final : public ErrorLog {
 public:
  void line(const std::string& text) override {
    std::cerr << text << std::endl;
    ::OutputDebugStringW(win::widen(text + "\n").c_str());
  }
};

}  // namespace

std::unique_ptr<ProcessLauncher> make_windows_launcher() {
  return std::make_unique<WindowsLauncher>();
}
std::unique_ptr<ProcessLauncher> make_posix_launcher() { return make_windows_launcher(); }
std::unique_ptr<ErrorLog> make_stderr_log() { return std::make_unique<StderrLog>(); }

ResourceDir resource_dir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 6; ++attempt) {
    const DWORD size =
        ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0) return {std::nullopt, win::error_text(::GetLastError())};
    if (size < buffer.size()) {
      buffer.resize(size);
      return {win::narrow(std::filesystem::path(buffer).parent_path().wstring()), {}};
    }
    buffer.resize(buffer.size() * 2);
  }
  return {std::nullopt, "caminho do programa longo demais"};
}

}  // namespace zavo
