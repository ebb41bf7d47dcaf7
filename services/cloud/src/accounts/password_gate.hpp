// Password hashing with a bound on how many hashes run at once. Each Argon2id
// call fills 64 MiB, so without a bound simultaneous sign-ins grow the
// service by 64 MiB each; with it the hashing memory stays at
// `at_once` × 64 MiB whatever the number of requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

#include "config.hpp"

namespace zavo::cloud {

class PasswordGate {
 public:
  explicit PasswordGate(PasswordHashLimits limits);

  // Both wait for a free slot, at most `waiting` requests and `wait_seconds`
  // long; past either they throw Unavailable and hash nothing.
  std::string hash(std::string_view password);
  bool verify(std::string_view encoded, std::string_view password);

  struct Queue {
    int running = 0;  // hashes being computed
    int waiting = 0;  // requests waiting for a slot
  };
  Queue queue();

 private:
  class Slot;

  void enter();
  void leave();

  PasswordHashLimits limits_;
  std::mutex mutex_;
  std::condition_variable freed_;
  int running_ = 0;
  int waiting_ = 0;
};

}  // namespace zavo::cloud
