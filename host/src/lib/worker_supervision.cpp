#include "lib/worker_supervision.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace zavo {

namespace {
constexpr std::chrono::seconds kPollInterval{5};
constexpr std::chrono::seconds kInitialBackoff{2};
constexpr std::chrono::seconds kMaxBackoff{60};
constexpr std::chrono::seconds kHealthyAfter{60};
}  // namespace

std::string worker_path_in(const std::string& resource_dir) {
#ifdef _WIN32
  constexpr const char* kExecutable = "zavo-worker.exe";
#else
  constexpr const char* kExecutable = "zavo-worker";
#endif
  return (std::filesystem::path(resource_dir) / "zavo-worker" / kExecutable).string();
}

SpawnResult iniciar_worker(ProcessLauncher& launcher, const std::string& worker_path,
                           const std::string& token) {
  // The environment, not the command line: another user can list a
  // process's arguments, not its environment.
  return launcher.spawn(worker_path, {{"ZAVO_APP_PID", std::to_string(launcher.current_pid())},
                                      {std::string(kWorkerTokenVariable), token}});
}

Watchdog::Watchdog(Supervision supervision, std::string worker_path)
    : sup_(std::move(supervision)),
      worker_path_(std::move(worker_path)),
      started_(sup_.clock.now()) {}

void Watchdog::pass() {
  sup_.clock.sleep(kPollInterval);
  {
    std::lock_guard guard(sup_.state.lock);
    // A failed status query counts as running.
    const bool ended = sup_.state.slot && sup_.state.slot->has_exited().value_or(false);
    if (!ended) {
      if (sup_.clock.now() - started_ > kHealthyAfter) backoff_ = kInitialBackoff;
      return;
    }
  }

  sup_.clock.sleep(backoff_);
  backoff_ = std::min(backoff_ * 2, kMaxBackoff);

  std::lock_guard guard(sup_.state.lock);
  // Stopped for good while we waited: never undo that.
  if (!sup_.state.slot) return;
  SpawnResult result = iniciar_worker(sup_.launcher, worker_path_, sup_.state.token);
  if (result.child) {
    sup_.log.line("Worker local reiniciado pelo vigia");
    sup_.state.slot = std::move(result.child);
    started_ = sup_.clock.now();
  } else {
    sup_.log.line("Vigia: falha ao reiniciar o worker: " + result.error);
  }
}

void Watchdog::run_forever() {
  for (;;) pass();
}

void vigiar_worker(const Supervision& supervision, const std::string& worker_path) {
  auto watchdog = std::make_shared<Watchdog>(supervision, worker_path);
  supervision.start_thread([watchdog] { watchdog->run_forever(); });
}

void start_up_hook(const Supervision& supervision, const ResourceDir& dir) {
  if (!dir.path) {
    supervision.log.line("Não foi possível localizar o diretório de recursos do app: " + dir.error);
    return;
  }
  const std::string worker_path = worker_path_in(*dir.path);
  SpawnResult result = iniciar_worker(supervision.launcher, worker_path, supervision.state.token);
  if (!result.child) {
    supervision.log.line("Falha ao iniciar o worker local em " + worker_path + ": " + result.error);
    return;
  }
  {
    std::lock_guard guard(supervision.state.lock);
    supervision.state.slot = std::move(result.child);
  }
  vigiar_worker(supervision, worker_path);
}

void on_exit_request(WorkerProcess& state) {
  std::lock_guard guard(state.lock);
  if (auto child = std::move(state.slot)) child->kill();
}

void encerrar_worker(WorkerProcess& state) {
  std::lock_guard guard(state.lock);
  if (auto child = std::move(state.slot)) {
    child->kill();
    child->wait();
  }
}

}  // namespace zavo
