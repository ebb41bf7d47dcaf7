/*
 * Runs external programs through fork and exec, either captured or detached. run() gives the child
 * two pipes and collects both streams in a poll loop until they close, the deadline passes or the
 * watch asks to stop, then reaps the process. spawn_detached() forks twice and keeps no link to
 * the program. Both end in exec_child, which never returns, so in run() a failed exec shows as
 * exit code 127.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace zavo::worker::process {

namespace fs = std::filesystem;

namespace {
std::vector<char*> to_argv(const std::vector<std::string>& argv) {
  // The pointers borrow the strings of argv, which must stay alive and unchanged until exec;
  // execvp finds the end by the closing null.
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const fs::path& cwd) {
  // _exit skips the exit handlers and unflushed output that fork copied from the parent.
  if (::chdir(cwd.c_str()) != 0) ::_exit(127);
  auto args = to_argv(argv);
  ::execvp(args[0], args.data());
  ::_exit(127);
}
}  // namespace

std::optional<fs::path> find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    // Directories usually carry the execute bit too, so access() alone would accept them.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return std::nullopt;
}

std::vector<std::string> shell_command(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

Result run(const std::vector<std::string>& argv, const fs::path& cwd,
           std::chrono::milliseconds timeout, std::size_t max_output, const Watch* watch) {
  Result result;
  if (argv.empty()) return result;
  int out_pipe[2];
  int err_pipe[2];
  // Copies made by dup2 lose close-on-exec, so the program keeps only its standard streams of
  // these pipes. A stray write end would hold back the end of file the read loop waits for.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return result;
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    exec_child(argv, cwd);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (pid < 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return result;
  }
  result.started = true;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      break;
    }
    // Wakes at least once a tick, so a silent program can still be stopped.
    if (watch != nullptr) left = std::min(left, watch->tick);
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) break;
    bool heard = false;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[8192];
      auto n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open_pipes;
        continue;
      }
      // Past max_output, bytes are still read but dropped, so the child does not block on a full
      // pipe. With a limit of 10000 and 8192 held, a read of 8192 adds 1808.
      auto room = max_output - std::min(max_output, sinks[k]->size());
      sinks[k]->append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      if (watch != nullptr && watch->on_output) {
        watch->on_output(std::string_view(buffer, static_cast<std::size_t>(n)));
        heard = true;
      }
    }
    if (watch != nullptr) {
      // An empty view marks a round without output.
      if (!heard && watch->on_output) watch->on_output({});
      if (watch->stop && watch->stop()) {
        result.stopped = true;
        break;
      }
    }
  }
  for (auto& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  // The negative pid addresses the process group the child made with setpgid, so its own children
  // in that group die too.
  if (result.timed_out || result.stopped) ::kill(-pid, SIGKILL);
  int status = 0;
  if (!result.timed_out && !result.stopped) {
    // Output closed; give the process the rest of the deadline to exit.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        result.timed_out = true;
        ::kill(-pid, SIGKILL);
        break;
      }
      if (watch != nullptr && watch->stop && watch->stop()) {
        result.stopped = true;
        ::kill(-pid, SIGKILL);
        break;
      }
      ::usleep(2000);
    }
    if (!result.timed_out && !result.stopped) {
      // -1 stands for a process ended by a signal.
      result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return result;
    }
  }
  ::waitpid(pid, &status, 0);
  return result;
}

bool spawn_detached(const std::vector<std::string>& argv, const fs::path& cwd) {
  if (argv.empty()) return false;
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Double fork so the program is reparented and never becomes our zombie.
    ::setsid();
    // The middle process exits at once, which keeps the parent's waitpid short.
    if (::fork() != 0) ::_exit(0);
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(null_fd, 1);
    ::dup2(null_fd, 2);
    exec_child(argv, cwd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return true;
}

}  // namespace zavo::worker::process
