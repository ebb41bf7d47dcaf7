// Child processes: run-and-capture with a deadline, and fire-and-forget.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zavo::worker::process {

struct Result {
  int exit_code = -1;  // -1 when killed or not started
  std::string output;  // stdout, capped
  std::string errors;  // stderr, capped
  bool timed_out = false;
  bool started = false;
  bool stopped = false;  // ended because the watcher asked
};

// Who follows a long program while it runs: each piece of its output as it
// is read (standard output and error in arrival order), and an empty piece
// about every `tick` while it is silent, so the watcher can pass on what it
// holds; `stop` is asked as often and ends the program (and its children)
// when it says so.
struct Watch {
  std::function<void(std::string_view piece)> on_output;
  std::function<bool()> stop;
  std::chrono::milliseconds tick{100};
};

// Runs argv[0] (looked up in PATH) with no shell, in `cwd`, stdin closed.
Result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
           std::chrono::milliseconds timeout, std::size_t max_output = 1u << 20,
           const Watch* watch = nullptr);

// The command line that runs a user's script with this system's shell:
// /bin/sh here, Windows PowerShell on Windows.
std::vector<std::string> shell_command(const std::string& script);

// Starts a detached program that outlives the request (and the worker).
bool spawn_detached(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// Full path of an executable found in PATH.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

}  // namespace zavo::worker::process
