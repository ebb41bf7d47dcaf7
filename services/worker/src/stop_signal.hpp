// How the worker is told to stop: SIGTERM, SIGINT or SIGHUP on POSIX, a
// console control event or a window-close message on Windows, and its own
// request when the desktop program is gone.
#pragma once

namespace zavo::worker {

// Call first in main, before any thread starts: every thread inherits it.
void prepare_stop_signals();
// Blocks until a stop arrives; returns its number (for the log).
int wait_for_stop();
// Stops the worker from any thread.
void request_stop();

}  // namespace zavo::worker
