#pragma once

#include <chrono>

namespace zavo::cloud {

// The time a run spends working. Waits for the user (a decision, an answer, a
// pause) and for the worker link do not count: a task's time says how long
// the agent took, not how long its question sat unanswered.
class WorkClock {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WorkClock(Clock::time_point start = Clock::now()) : since_(start) {}

  void set_working(bool working, Clock::time_point now = Clock::now()) {
    if (working == working_) return;
    if (working_) worked_ += now - since_;
    since_ = now;
    working_ = working;
  }

  [[nodiscard]] double seconds(Clock::time_point now = Clock::now()) const {
    auto total = worked_ + (working_ ? now - since_ : Clock::duration::zero());
    return std::chrono::duration<double>(total).count();
  }

 private:
  bool working_ = true;
  Clock::time_point since_;
  Clock::duration worked_ = Clock::duration::zero();
};

}  // namespace zavo::cloud
