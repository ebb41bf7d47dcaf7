/*
 * Console events and the program's own request meet in one reason guarded by a mutex; the waiting
 * thread sleeps until it is not 0.
 */
#include <windows.h>

#include <condition_variable>
#include <mutex>

#include "stop_signal.hpp"

namespace zavo::worker {

namespace {

std::mutex stop_mutex;
std::condition_variable stop_cv;
int stop_reason = 0;

void stop_with(int reason) {
  std::lock_guard lock(stop_mutex);
  // The first reason wins; Ctrl+C, event 0, is stored as 1, since 0 means none yet.
  if (stop_reason == 0) stop_reason = reason;
  stop_cv.notify_all();
}

BOOL WINAPI on_console_event(DWORD event) {
  // The console's events are numbered from 0 (Ctrl+C).
  stop_with(static_cast<int>(event) + 1);
  return TRUE;
}

}  // namespace

void prepare_stop_signals() { ::SetConsoleCtrlHandler(on_console_event, TRUE); }

int wait_for_stop() {
  std::unique_lock lock(stop_mutex);
  stop_cv.wait(lock, [] { return stop_reason != 0; });
  return stop_reason;
}

void request_stop() { stop_with(15); }

}  // namespace zavo::worker
