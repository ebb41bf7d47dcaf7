// Real processes, real threads, real clock: the stand-in worker under the
// host's supervision code.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "lib/worker_supervision.hpp"

#ifndef ZAVO_STANDIN_PATH
#error "ZAVO_STANDIN_PATH must name the stand-in worker"
#endif

namespace zavo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The watchdog writes from its own thread while the test reads, so both sides take the mutex.
// lines() returns a copy, which the caller can use after the lock is released.
class LockedLog final : public ErrorLog {
 public:
  void line(const std::string& text) override {
    std::lock_guard guard(mutex_);
    lines_.push_back(text);
  }
  std::vector<std::string> lines() {
    std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Report {
  long pid;
  int argc;
  std::string app_pid;
};

// A file that does not exist yet, or a line with fewer than three fields, yields no report. The
// test can therefore start polling before the worker has written anything.
std::vector<Report> read_reports(const fs::path& file) {
  std::vector<Report> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Report r;
    if (fields >> r.pid >> r.argc >> r.app_pid) out.push_back(r);
  }
  return out;
}

// Asks every 100 ms until the limit. The last call after the deadline catches a condition that
// came true during the final sleep.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return pred();
}

// Signal 0 delivers nothing and just asks whether the process exists. A killed child that nobody
// has waited for still exists, so false also shows that it was reaped.
bool alive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(SupervisionIntegration, StandInIsStartedRestartedAfterKillAndStoppedForGood) {
  // The pid in the name keeps test runs in parallel out of each other's folder.
  const fs::path dir = fs::path(::testing::TempDir()) / ("zavo-sup-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "zavo-worker");
  // The start-up hook looks for the worker under this folder and name inside the resource
  // directory.
  fs::copy_file(ZAVO_STANDIN_PATH, dir / "zavo-worker" / "zavo-worker");
  const fs::path report = dir / "report.txt";
  ::setenv("ZAVO_STANDIN_REPORT", report.c_str(), 1);

  WorkerProcess state;
  auto launcher = make_posix_launcher();
  auto clock = make_system_clock();
  LockedLog log;
  Supervision supervision{state, *launcher, *clock, log, [](std::function<void()> body) {
                            std::thread(std::move(body)).detach();
                          }};
  start_up_hook(supervision, ResourceDir{dir.string(), {}});

  ASSERT_TRUE(wait_until([&] { return read_reports(report).size() == 1; }, 5s));
  const Report first = read_reports(report)[0];
  EXPECT_EQ(first.argc, 0);
  EXPECT_EQ(first.app_pid, std::to_string(getpid()));

  const auto killed_at = std::chrono::steady_clock::now();
  ::kill(static_cast<pid_t>(first.pid), SIGKILL);
  // The watchdog polls every 5 s and the first back-off is 2 s, so a restart is due after about 7
  // s; the 8 s checked below and the 9 s here leave some room.
  ASSERT_TRUE(wait_until([&] { return read_reports(report).size() == 2; }, 9s));
  const auto restart_took = std::chrono::steady_clock::now() - killed_at;
  EXPECT_LE(restart_took, 8s);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Worker local reiniciado pelo vigia"});
  const Report second = read_reports(report)[1];
  EXPECT_TRUE(alive(second.pid));
  EXPECT_EQ(second.app_pid, std::to_string(getpid()));

  encerrar_worker(state);
  EXPECT_FALSE(alive(second.pid));  // killed and reaped before the answer
  std::this_thread::sleep_for(8s);  // more than a poll plus a back-off
  // Still two reports: the stop was not taken for a crash, and no third worker was started.
  EXPECT_EQ(read_reports(report).size(), 2u);
  EXPECT_EQ(log.lines().size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zavo
