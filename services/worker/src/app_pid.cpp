// ZAVO_APP_PID as the desktop program writes it, on every system.
#include <charconv>
#include <cstring>

#include "parent_watch.hpp"

namespace zavo::worker {

std::optional<pid_t> parse_app_pid(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  pid_t pid = 0;
  const char* end = value + std::strlen(value);
  auto [ptr, ec] = std::from_chars(value, end, pid);
  // 0 and 1 are the system's own (idle, init), never the desktop program.
  if (ec != std::errc() || ptr != end || pid <= 1) return std::nullopt;
  return pid;
}

}  // namespace zavo::worker
