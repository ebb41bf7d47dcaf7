/*
 * Replaces time, child processes and the error log with objects a test can steer and read back.
 * Sleeping returns at once and just moves the clock. The launcher and each child it hands out
 * share one state object, so a test can make a child exit, or see that it was killed, even after
 * the child itself is gone.
 */
#pragma once
// Fake clock and processes for driving supervision deterministically.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/platform.hpp"

namespace zavo::testing {

class FakeClock final : public Clock {
 public:
  time_point now() override { return now_; }
  void sleep(std::chrono::seconds d) override {
    sleeps.push_back(d.count());
    now_ += d;
    // Runs after the clock has moved, so the hook sees the time at the end of the sleep.
    if (on_sleep) on_sleep(d);
  }
  std::vector<long> sleeps;
  std::function<void(std::chrono::seconds)> on_sleep;

 private:
  time_point now_{};
};

struct FakeProcessState {
  bool exited = false;
  bool killed = false;
  bool waited = false;
  bool status_fails = false;
};

class FakeChild final : public ChildProcess {
 public:
  explicit FakeChild(std::shared_ptr<FakeProcessState> state, long pid)
      : state_(std::move(state)), pid_(pid) {}
  std::optional<bool> has_exited() override {
    // A failing status query wins over `exited`, whatever that holds.
    if (state_->status_fails) return std::nullopt;
    return state_->exited;
  }
  void kill() override {
    state_->killed = true;
    // A killed child reports itself as exited from the next query on.
    state_->exited = true;
  }
  void wait() override { state_->waited = true; }
  long pid() const override { return pid_; }

 private:
  std::shared_ptr<FakeProcessState> state_;
  long pid_;
};

class FakeLauncher final : public ProcessLauncher {
 public:
  SpawnResult spawn(const std::string& path, const EnvVars& extra_env) override {
    paths.push_back(path);
    envs.push_back(extra_env);
    // Path and environment are already recorded, so failed attempts show up there but not in
    // `started`.
    if (fail_with) return {nullptr, *fail_with};
    auto state = std::make_shared<FakeProcessState>();
    started.push_back(state);
    return {std::make_unique<FakeChild>(state, static_cast<long>(started.size())), {}};
  }
  unsigned long current_pid() const override { return 4242; }

  std::optional<std::string> fail_with;
  std::vector<std::string> paths;
  std::vector<EnvVars> envs;
  std::vector<std::shared_ptr<FakeProcessState>> started;
};

class RecordingLog final : public ErrorLog {
 public:
  void line(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

}  // namespace zavo::testing
