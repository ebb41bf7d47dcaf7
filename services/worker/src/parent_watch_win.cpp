#include <windows.h>

#include <charconv>
#include <cstring>
#include <thread>

#include "parent_watch.hpp"

namespace zavo::worker {

std::optional<pid_t> parse_app_pid(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  pid_t pid = 0;
  const char* end = value + std::strlen(value);
  auto [ptr, ec] = std::from_chars(value, end, pid);
  if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
  return pid;
}

void watch_parent(pid_t pid, std::function<void()> on_gone) {
  // A handle keeps the process object alive, so a reused id cannot fool the
  // wait. A process that cannot be opened is already gone.
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  std::thread([process, on_gone = std::move(on_gone)] {
    if (process != nullptr) {
      ::WaitForSingleObject(process, INFINITE);
      ::CloseHandle(process);
    }
    on_gone();
  }).detach();
}

}  // namespace zavo::worker
