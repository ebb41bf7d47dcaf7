// Child processes: run-and-capture with a deadline, and fire-and-forget.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zavo::worker::process {

struct Result {
  int exit_code = -1;  // -1 when killed or not started
  std::string output;  // stdout, capped
  std::string errors;  // stderr, capped
  bool timed_out = false;
  bool started = false;
};

// Runs argv[0] (looked up in PATH) with no shell, in `cwd`, stdin closed.
Result run(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
           std::chrono::milliseconds timeout, std::size_t max_output = 1u << 20);

// Starts a detached program that outlives the request (and the worker).
bool spawn_detached(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// Full path of an executable found in PATH.
std::optional<std::filesystem::path> find_in_path(const std::string& name);

}  // namespace zavo::worker::process
