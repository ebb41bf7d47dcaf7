#include "parent_watch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace zavo::worker {

void watch_parent(pid_t pid, std::function<void()> on_gone) {
  std::thread([pid, on_gone = std::move(on_gone)] {
    // A pidfd cannot be fooled by pid reuse; fall back to polling kill(0).
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(fd);
    } else {
      while (::kill(pid, 0) == 0 || errno == EPERM) ::sleep(1);
    }
    on_gone();
  }).detach();
}

}  // namespace zavo::worker
