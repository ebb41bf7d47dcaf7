/*
 * Downloads a file on a detached thread and hands it to the caller's install function, while other
 * threads may read the progress. run() starts the thread when none is active, then sleeps until
 * the generation counter moves. The thread goes through fetch_and_install, whose progress callback
 * updates the status and whose install step passes a guard that checks for abandonment. This state
 * sits in Shared behind one mutex, and the thread holds its own reference, so it can outlive the
 * ModelDownload.
 */
#include "model_download.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "zavo/client.hpp"
#include "zavo/log.hpp"

namespace zavo::worker {

namespace {
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr std::size_t kMaxBytes = std::size_t{256} << 20;

// Unwinds the download once the owner is gone. It derives from std::runtime_error, so its handler
// must come before the general one.
struct Abandoned : std::runtime_error {
  Abandoned() : std::runtime_error("abandoned") {}
};

// "512 KB", "38 MB"
std::string readable(std::size_t bytes) {
  constexpr std::size_t kKb = 1024;
  constexpr std::size_t kMb = kKb * kKb;
  // Rounds to the nearest unit: 1536 bytes give (1536 + 512) / 1024 = 2 KB. Just under 1 MiB still
  // prints as 1024 KB.
  if (bytes < kMb) return std::to_string((bytes + kKb / 2) / kKb) + " KB";
  return std::to_string((bytes + kMb / 2) / kMb) + " MB";
}
}  // namespace

struct ModelDownload::Shared {
  mutable std::mutex mutex;
  std::condition_variable ended;
  Status status;
  Outcome outcome;
  unsigned generation = 0;  // raised when a download ends
  bool abandoned = false;
};

ModelDownload::ModelDownload() : shared_(std::make_shared<Shared>()) {}

ModelDownload::~ModelDownload() {
  // Blocks while an install holds the mutex; afterwards the flag stops the thread at its next
  // progress call or before installing.
  std::lock_guard lock(shared_->mutex);
  shared_->abandoned = true;
}

ModelDownload::Status ModelDownload::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

namespace {
// Fetches and installs; every failure becomes the outcome's message.
ModelDownload::Outcome fetch_and_install(const std::string& url,
                                         const ModelDownload::Install& install,
                                         const std::function<bool(std::size_t, std::size_t)>& seen,
                                         std::size_t& received, std::size_t& total) {
  http::ClientResponse answer;
  try {
    answer = http::download(
        url, {},
        [&](std::size_t got, std::size_t announced) {
          received = got;
          total = announced;
          if (!seen(got, announced)) throw Abandoned();
        },
        kIdleTimeout, kMaxBytes);
  } catch (const http::ClientError& e) {
    // With no announced total there is nothing to compare, so the general message below is used.
    if (total > 0 && received < total) {
      return {false, "O download do modelo de nomes foi interrompido (" + readable(received) +
                         " de " + readable(total) + "); nada foi instalado. Tente de novo."};
    }
    return {false, std::string("Falha ao baixar o modelo de nomes: ") + e.what()};
  }
  if (answer.status != 200) {
    return {false, "O serviço não entregou o modelo de nomes (status " +
                       std::to_string(answer.status) + ")."};
  }
  install(answer.body);
  return {true, {}};
}
}  // namespace

ModelDownload::Outcome ModelDownload::run(const std::string& url, Install install) {
  std::unique_lock lock(shared_->mutex);
  // A caller arriving during a download joins it; its own url and install go unused.
  if (!shared_->status.running) {
    shared_->status = Status{true, 0, 0};
    std::thread([shared = shared_, url, install = std::move(install)] {
      auto seen = [&shared](std::size_t got, std::size_t announced) {
        std::lock_guard guard(shared->mutex);
        shared->status.received = got;
        shared->status.total = announced;
        return !shared->abandoned;
      };
      std::size_t received = 0;
      std::size_t total = 0;
      Outcome outcome;
      {
        // The owner's lock is held while installing, so that an owner going
        // away waits for it instead of being installed into afterwards.
        Install guarded = [&shared, &install](const std::string& data) {
          std::lock_guard guard(shared->mutex);
          if (shared->abandoned) throw Abandoned();
          install(data);
        };
        try {
          outcome = fetch_and_install(url, guarded, seen, received, total);
        } catch (const Abandoned&) {
          outcome = {false, "O download do modelo de nomes foi cancelado."};
        } catch (const std::runtime_error& e) {
          outcome = {false, e.what()};
        }
      }
      if (outcome.installed) {
        log::info("name_model_installed");
      } else {
        log::warn("name_model_download_failed", {{"erro", outcome.error}});
      }
      std::lock_guard guard(shared->mutex);
      shared->status = Status{};
      shared->outcome = outcome;
      ++shared->generation;
      shared->ended.notify_all();
    }).detach();
  }
  // Still under the lock taken at the top, so the new thread cannot raise the counter before it is
  // read here. Waiting on the counter instead of the running flag releases a waiter even if
  // another download has started meanwhile.
  const unsigned generation = shared_->generation;
  shared_->ended.wait(lock, [&] { return shared_->generation != generation; });
  return shared_->outcome;
}

}  // namespace zavo::worker
