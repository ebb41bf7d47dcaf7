/*
 * Runs the shell on the slave side of a pseudo-terminal while the parent keeps the master end.
 * start_pty forks and hands the child's pid and the master to PosixPty, which owns both until
 * close reaps the child and closes the descriptor. The master is non-blocking, so read and write
 * wait in poll, each with a time limit.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "pty.hpp"

namespace zavo::worker {

namespace {

class PosixPty final : public Pty {
 public:
  PosixPty(pid_t pid, int master) : pid_(pid), master_(master) {}
  ~PosixPty() override { close(); }
  PosixPty(const PosixPty&) = delete;
  PosixPty& operator=(const PosixPty&) = delete;

  long read(char* buffer, std::size_t size, std::chrono::milliseconds timeout) override {
    pollfd p{master_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    // A signal that interrupts the wait counts as no output yet; the caller simply reads again.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    auto n = ::read(master_, buffer, size);
    return n > 0 ? static_cast<long>(n) : -1;  // EIO once the shell and its children are gone
  }

  void write(std::string_view data) override {
    while (!data.empty()) {
      auto n = ::write(master_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) {
          pollfd p{master_, POLLOUT, 0};
          // A full terminal gets up to a second to drain. After that the rest of the input is
          // dropped, so that a shell that doesn't read cannot hold the caller forever.
          if (::poll(&p, 1, 1000) <= 0) return;
          continue;
        }
        return;
      }
      data.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void resize(int cols, int rows) override {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  void hang_up() override {
    // The check matters: with pid_ at -1, kill would address every process it may signal. The
    // child leads its own process group, which the negative pid names.
    if (pid_ > 0) {
      ::kill(-pid_, SIGHUP);
      ::kill(pid_, SIGHUP);
    }
  }

  void close() override {
    if (pid_ > 0) {
      int status = 0;
      // At most 50 looks 10 ms apart, about half a second. If one of them reaps the shell, the
      // next waitpid returns -1, not 0, and the kill is skipped.
      for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  pid_t pid_;
  int master_;
};

}  // namespace

std::string default_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && *shell == '/' && ::access(shell, X_OK) == 0) return shell;
  if (const passwd* pw = ::getpwuid(::getuid());
      pw != nullptr && pw->pw_shell != nullptr && ::access(pw->pw_shell, X_OK) == 0) {
    return pw->pw_shell;
  }
  return "/bin/sh";
}

std::string shell_display_name(const std::string& shell) {
  return std::filesystem::path(shell).filename().string();
}

std::unique_ptr<Pty> start_pty(const std::string& shell, const std::filesystem::path& cwd) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return nullptr;
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("ZAVO_APP_PID");
    const char* argv[] = {shell.c_str(), "-i", nullptr};
    ::execv(shell.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  return std::make_unique<PosixPty>(pid, master);
}

}  // namespace zavo::worker
