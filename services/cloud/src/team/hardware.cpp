/*
 * Probes the host for free GPU memory, processor count and physical memory. The GPU figure comes
 * from running nvidia-smi as a child process, capturing its output through a pipe and parsing the
 * first number; the others come from the standard library and sysconf. Nothing is cached, so each
 * GPU probe starts a new process. A failed probe yields a fallback value: not detected, 1
 * processor or 0 GB.
 */
#include "team/hardware.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>

#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace zavo::cloud {

namespace {

// Runs a fixed command and returns what it printed, or nullopt when it could
// not run, failed, or took longer than `limit`.
std::optional<std::string> run_capture(const std::array<const char*, 4>& argv,
                                       std::chrono::milliseconds limit) {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The parent closes its own copy of the write end after the spawn, because read reports end of
  // file only once no writer is left.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  // The arguments are constants of this file; posix_spawnp only reads them.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()),
                        environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    std::array<char, 512> buf{};
    ssize_t n = ::read(fds[0], buf.data(), buf.size());
    if (n <= 0) break;
    // Past 64 KiB the output is still read but dropped, so the child never blocks on a full pipe.
    if (out.size() < std::size_t{64} * 1024) out.append(buf.data(), static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The kill must come before waitpid, which would otherwise wait for as long as the child runs.
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace

GpuInfo detect_gpu() {
  GpuInfo info;
  auto out = run_capture(
      {"nvidia-smi", "--query-gpu=memory.free", "--format=csv,noheader,nounits", nullptr},
      std::chrono::seconds(5));
  if (!out) return info;
  std::istringstream lines(*out);
  double mib = 0;
  if (lines >> mib && mib >= 0) {
    info.detected = true;
    // The tool reports MiB, so 8192 becomes 8.0.
    info.free_vram_gb = mib / 1024.0;
  }
  return info;
}

int cpu_count() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

double ram_total_gb() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page_size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<double>(pages) * static_cast<double>(page_size) / (1024.0 * 1024.0 * 1024.0);
}

}  // namespace zavo::cloud
