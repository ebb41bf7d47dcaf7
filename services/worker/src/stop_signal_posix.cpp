/*
 * Turns SIGTERM, SIGINT and SIGHUP into a value that one waiting thread collects: they are blocked
 * first, then taken by sigwait.
 */
#include <signal.h>
#include <unistd.h>

#include "stop_signal.hpp"

namespace zavo::worker {

namespace {
sigset_t stop_set() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  return signals;
}
}  // namespace

void prepare_stop_signals() {
  // Signals are taken by sigwait; every thread inherits the mask.
  const sigset_t signals = stop_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

int wait_for_stop() {
  const sigset_t signals = stop_set();
  int received = 0;
  sigwait(&signals, &received);
  return received;
}

// Sent to the whole process, it stays pending while blocked until sigwait takes it.
void request_stop() { ::kill(::getpid(), SIGTERM); }

}  // namespace zavo::worker
