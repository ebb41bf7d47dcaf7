#pragma once
// Lifetime of the local worker: started once the main window exists, restarted
// with back-off when it dies, killed when the window closes, and stoppable for
// good before an update is installed.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "lib/platform.hpp"
#include "lib/worker_token.hpp"

namespace zavo {

// The host's managed state: one lock around the worker slot, and the secret
// of this run that every worker started gets (fixed for the run, so that the
// page's copy stays good across restarts).
struct WorkerProcess {
  std::mutex lock;
  std::unique_ptr<ChildProcess> slot;
  const std::string token = new_worker_token();
};

// "<resource dir>/zavo-worker/zavo-worker" ("zavo-worker.exe" on Windows).
std::string worker_path_in(const std::string& resource_dir);

// Starts the worker with ZAVO_APP_PID = the host's pid and ZAVO_WORKER_TOKEN
// = `token`, and nothing else.
SpawnResult iniciar_worker(ProcessLauncher& launcher, const std::string& worker_path,
                           const std::string& token);

struct Supervision {
  WorkerProcess& state;
  ProcessLauncher& launcher;
  Clock& clock;
  ErrorLog& log;
  // Runs a callable on a new detached thread; replaceable in tests.
  std::function<void(std::function<void()>)> start_thread;
};

class Watchdog {
 public:
  Watchdog(Supervision supervision, std::string worker_path);

  // One poll: sleep 5 s, look at the worker, restart it after the back-off if
  // it ended. Returns when the pass is over.
  void pass();
  [[noreturn]] void run_forever();

  std::chrono::seconds backoff() const { return backoff_; }

 private:
  Supervision sup_;
  std::string worker_path_;
  Clock::time_point started_;
  std::chrono::seconds backoff_{2};
};

// Starts the watchdog on its own detached thread.
void vigiar_worker(const Supervision& supervision, const std::string& worker_path);

// Runs once after the main window exists; never fails the start.
void start_up_hook(const Supervision& supervision, const ResourceDir& dir);

// The window is closing: kill the worker without waiting.
void on_exit_request(WorkerProcess& state);

// Stop for good: kill and wait; the slot stays empty for the rest of the run.
void encerrar_worker(WorkerProcess& state);

}  // namespace zavo
