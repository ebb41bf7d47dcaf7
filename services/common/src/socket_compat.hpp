// The few raw socket calls the server makes beside Asio, for POSIX and Winsock.
// Connections are tracked by their native handle as an int: Windows socket
// handles are kernel handles, which fit in 32 bits by the system's own rule.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace zavo::http::detail {

#ifdef _WIN32
inline constexpr int kShutBoth = SD_BOTH;
inline void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
// True once the peer closed or the connection failed; never blocks.
inline bool peer_gone(int fd) {
  u_long waiting = 0;
  if (::ioctlsocket(static_cast<SOCKET>(fd), FIONREAD, &waiting) != 0) return true;
  if (waiting > 0) return false;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(static_cast<SOCKET>(fd), &readable);
  timeval now{0, 0};
  if (::select(0, &readable, nullptr, nullptr, &now) <= 0) return false;
  char probe = 0;
  // Readable with nothing waiting: the peer's end (0) or an error.
  return ::recv(static_cast<SOCKET>(fd), &probe, 1, MSG_PEEK) <= 0;
}
#else
inline constexpr int kShutBoth = SHUT_RDWR;
inline void close_socket(int fd) { ::close(fd); }
inline bool peer_gone(int fd) {
  char probe = 0;
  auto n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}
#endif

}  // namespace zavo::http::detail
