// Ends the worker when the desktop program that started it is gone, so a
// crashed host leaves no orphan behind.
#pragma once

#include <sys/types.h>
#include <functional>
#include <optional>
#include <string>

namespace zavo::worker {

// Parses the decimal pid of ZAVO_APP_PID; nullopt when absent or malformed.
std::optional<pid_t> parse_app_pid(const char* value);

// Starts a detached thread that calls `on_gone` once the process ends.
void watch_parent(pid_t pid, std::function<void()> on_gone);

}  // namespace zavo::worker
