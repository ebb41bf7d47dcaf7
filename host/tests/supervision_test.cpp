/*
 * Drives the worker supervision with a fake clock, launcher and log, so that back-offs of up to a
 * minute pass at once. A Rig bundles these with the state, and its start() runs the start-up hook
 * but keeps the watchdog's thread body unused. The tests build their own Watchdog on the same rig
 * and call pass() by hand. A pass sleeps 5 s and looks at the process; if that has ended, it
 * sleeps the back-off and tries a restart.
 */
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "lib/worker_supervision.hpp"

namespace zavo {
namespace {

using testing::FakeClock;
using testing::FakeLauncher;
using testing::RecordingLog;

// The worker lives in the folder "zavo-worker" beside the program.
#ifdef _WIN32
constexpr const char* kProgramDir = "C:\\Users\\ana\\AppData\\Local\\Programs\\Zavo AI";
constexpr const char* kWorkerPath =
    "C:\\Users\\ana\\AppData\\Local\\Programs\\Zavo AI\\zavo-worker\\zavo-worker.exe";
#else
constexpr const char* kProgramDir = "/opt/zavo";
constexpr const char* kWorkerPath = "/opt/zavo/zavo-worker/zavo-worker";
#endif

// The supervision works on the rig's own members and its lambda holds `this`, so a rig has to stay
// in place and outlive the watchdog built from it.
struct Rig {
  WorkerProcess state;
  FakeLauncher launcher;
  FakeClock clock;
  RecordingLog log;
  int threads_started = 0;
  std::function<void()> thread_body;

  Supervision supervision() {
    // Counts the request and stores the body without running it; otherwise the watchdog's loop
    // would compete with the passes the tests make.
    return Supervision{state, launcher, clock, log, [this](std::function<void()> body) {
                         ++threads_started;
                         thread_body = std::move(body);
                       }};
  }
  void start() { start_up_hook(supervision(), ResourceDir{kProgramDir, {}}); }
  // Marks the newest process as ended. Nothing reacts until the next pass, and at least one
  // process must have been started.
  void kill_current() { launcher.started.back()->exited = true; }
};

// The sleeps of one pass that ended in a restart: {5, backoff}.
std::vector<long> backoffs_of(const std::vector<long>& sleeps) {
  std::vector<long> waits;
  // For the sleeps {5, 2, 5, 5, 4} this gives {2, 4}: a 5 followed by another 5 is a pass that
  // found the worker running. The back-offs of 2, 4, 8 and so on up to 60 never equal 5, so the
  // two kinds cannot be confused.
  for (std::size_t i = 1; i < sleeps.size(); ++i) {
    if (sleeps[i - 1] == 5 && sleeps[i] != 5) waits.push_back(sleeps[i]);
  }
  return waits;
}

TEST(WorkerSupervision, StartsWorkerBesideTheHostWithItsPidAndNoArguments) {
  Rig rig;
  rig.start();
  ASSERT_EQ(rig.launcher.paths.size(), 1u);
  EXPECT_EQ(rig.launcher.paths[0], kWorkerPath);
  EXPECT_EQ(rig.launcher.envs[0],
            (EnvVars{{"ZAVO_APP_PID", "4242"}, {"ZAVO_WORKER_TOKEN", rig.state.token}}));
  EXPECT_EQ(rig.threads_started, 1);
  EXPECT_TRUE(rig.log.lines.empty());
}

// Two ways to fail: the launcher refuses, or the resource directory is unknown. In the second case
// the launcher is not even asked. Neither leaves a watchdog behind, so a worker that never started
// is not retried.
TEST(WorkerSupervision, StartFailuresPrintOneLineAndStartNoWatchdog) {
  {
    Rig rig;
    rig.launcher.fail_with = "No such file or directory";
    rig.start();
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{std::string("Falha ao iniciar o worker local em ") +
                                       kWorkerPath + ": No such file or directory"});
    EXPECT_EQ(rig.threads_started, 0);
    encerrar_worker(rig.state);  // harmless with nothing running
    EXPECT_EQ(rig.state.slot, nullptr);
  }
  {
    Rig rig;
    start_up_hook(rig.supervision(), ResourceDir{std::nullopt, "sem /proc"});
    EXPECT_EQ(rig.log.lines,
              std::vector<std::string>{
                  "Não foi possível localizar o diretório de recursos do app: sem /proc"});
    EXPECT_EQ(rig.threads_started, 0);
    EXPECT_TRUE(rig.launcher.paths.empty());
  }
}

TEST(WorkerSupervision, EachRunHasItsOwnSecretAndEveryRestartGetsTheSameOne) {
  Rig rig;
  Rig other;
  // The secret is 64 lowercase hex digits, that is 32 bytes, and belongs to the WorkerProcess, so
  // it exists before the first start.
  ASSERT_EQ(rig.state.token.size(), 64u);
  EXPECT_EQ(rig.state.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(rig.state.token, other.state.token);
  rig.start();
  // The path is of no importance here, since the launcher is a fake.
  Watchdog watchdog(rig.supervision(), "/w");
  rig.kill_current();
  watchdog.pass();
  ASSERT_EQ(rig.launcher.envs.size(), 2u);
  // The whole environment is compared, so a restart may not change the secret, the host's pid or
  // the order of the two.
  EXPECT_EQ(rig.launcher.envs[1], rig.launcher.envs[0]);
  // The secret rides in the environment only: the program gets no arguments.
  for (const auto& env : rig.launcher.envs) {
    for (const auto& [name, value] : env) EXPECT_FALSE(value.empty()) << name;
  }
}

TEST(WorkerSupervision, CrashingWorkerIsRestartedWithDoublingBackoffCappedAt60) {
  Rig rig;
  rig.start();
  Watchdog watchdog(rig.supervision(), "/w");
  for (int i = 0; i < 7; ++i) {
    rig.kill_current();
    watchdog.pass();
  }
  // Each restart doubles the wait from 2 s; after 32 the next would be 64, which the cap turns
  // into 60.
  EXPECT_EQ(backoffs_of(rig.clock.sleeps), (std::vector<long>{2, 4, 8, 16, 32, 60, 60}));
  // The first start and seven restarts.
  EXPECT_EQ(rig.launcher.paths.size(), 8u);
  EXPECT_EQ(
      std::count(rig.log.lines.begin(), rig.log.lines.end(), "Worker local reiniciado pelo vigia"),
      7);
}

TEST(WorkerSupervision, BackoffResetsOnlyAfterWorkerStayedUpMoreThan60Seconds) {
  Rig rig;
  rig.start();
  Watchdog watchdog(rig.supervision(), "/w");
  for (int i = 0; i < 3; ++i) {
    rig.kill_current();
    watchdog.pass();
  }
  // The three restarts waited 2, 4 and 8 s, so 16 is what the next one would wait.
  ASSERT_EQ(watchdog.backoff().count(), 16);
  // Healthy passes: 12 × 5 s = exactly 60 s since the restart: not yet.
  for (int i = 0; i < 12; ++i) watchdog.pass();
  EXPECT_EQ(watchdog.backoff().count(), 16);
  // The thirteenth healthy pass makes 13 × 5 = 65 s, the first total above 60, and the back-off
  // returns to 2.
  watchdog.pass();  // 65 s
  EXPECT_EQ(watchdog.backoff().count(), 2);
  // Forgets the earlier sleeps, so that the comparison below sees one pass alone.
  rig.clock.sleeps.clear();
  rig.kill_current();
  watchdog.pass();
  EXPECT_EQ(rig.clock.sleeps, (std::vector<long>{5, 2}));
}

// A failed query does not prove that the worker ended, and a restart on that ground could put a
// second worker beside a running one. The pass therefore ends after its 5 s sleep.
TEST(WorkerSupervision, FailedStatusQueryCountsAsRunning) {
  Rig rig;
  rig.start();
  Watchdog watchdog(rig.supervision(), "/w");
  rig.launcher.started.back()->status_fails = true;
  watchdog.pass();
  EXPECT_EQ(rig.launcher.paths.size(), 1u);
  EXPECT_EQ(rig.clock.sleeps, std::vector<long>{5});
}

TEST(WorkerSupervision, FailedRestartKeepsEndedHandleAndRetriesLater) {
  Rig rig;
  rig.start();
  Watchdog watchdog(rig.supervision(), "/w");
  rig.kill_current();
  rig.launcher.fail_with = "Permission denied";
  watchdog.pass();
  // The failed restart left the ended process in the slot, so this pass finds it again and tries
  // once more, with the back-off doubled from 2 to 4.
  watchdog.pass();
  EXPECT_EQ(rig.log.lines,
            (std::vector<std::string>{"Vigia: falha ao reiniciar o worker: Permission denied",
                                      "Vigia: falha ao reiniciar o worker: Permission denied"}));
  EXPECT_EQ(backoffs_of(rig.clock.sleeps), (std::vector<long>{2, 4}));
  rig.launcher.fail_with.reset();
  watchdog.pass();
  EXPECT_EQ(rig.log.lines.back(), "Worker local reiniciado pelo vigia");
}

// The back-off is the gap in which a stop can slip in between noticing the crash and restarting.
// The watchdog has to look at the slot again after that sleep, or it would bring back a worker
// that was stopped for good.
TEST(WorkerSupervision, StopForGoodDuringBackoffIsNeverUndone) {
  Rig rig;
  rig.start();
  Watchdog watchdog(rig.supervision(), "/w");
  auto first = rig.launcher.started.back();
  rig.kill_current();
  // The hook runs inside the fake sleep. A length of 2 s marks the first back-off, as opposed to
  // the 5 s poll.
  rig.clock.on_sleep = [&](std::chrono::seconds d) {
    if (d.count() == 2) encerrar_worker(rig.state);  // the user stops it mid back-off
  };
  watchdog.pass();
  EXPECT_EQ(rig.launcher.paths.size(), 1u);
  EXPECT_EQ(rig.state.slot, nullptr);
  rig.clock.on_sleep = nullptr;
  for (int i = 0; i < 5; ++i) watchdog.pass();
  EXPECT_EQ(rig.launcher.paths.size(), 1u);
  EXPECT_TRUE(rig.log.lines.empty());
}

// Both ways of stopping kill the process and empty the slot. Stopping for good also waits until it
// has ended, whereas an exit request returns without waiting.
TEST(WorkerSupervision, StopForGoodKillsAndWaitsExitRequestKillsWithoutWaiting) {
  Rig rig;
  rig.start();
  auto process = rig.launcher.started.back();
  encerrar_worker(rig.state);
  EXPECT_TRUE(process->killed);
  EXPECT_TRUE(process->waited);
  EXPECT_EQ(rig.state.slot, nullptr);

  Rig other;
  other.start();
  auto running = other.launcher.started.back();
  on_exit_request(other.state);
  EXPECT_TRUE(running->killed);
  EXPECT_FALSE(running->waited);
  EXPECT_EQ(other.state.slot, nullptr);
  Watchdog watchdog(other.supervision(), "/w");
  watchdog.pass();  // a pass racing the exit starts nothing
  EXPECT_EQ(other.launcher.paths.size(), 1u);
}

}  // namespace
}  // namespace zavo
