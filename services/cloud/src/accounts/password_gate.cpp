/*
 * Limits concurrent password hashing with two counters under one mutex and a condition variable.
 * hash and verify each hold a Slot during the computation; the mutex guards only the counters, so
 * hashes do run in parallel.
 */
#include "accounts/password_gate.hpp"

#include <algorithm>

#include "util/crypto.hpp"
#include "util/domain_error.hpp"

namespace zavo::cloud {

namespace {
const char* const kBusy = "Muitas tentativas ao mesmo tempo; tente novamente em instantes.";
}  // namespace

// Ties a slot to a scope, so it is given back even if hashing throws. If enter throws, the
// destructor does not run and no slot is released that was never taken.
class PasswordGate::Slot {
 public:
  explicit Slot(PasswordGate& gate) : gate_(gate) { gate_.enter(); }
  ~Slot() { gate_.leave(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

 private:
  PasswordGate& gate_;
};

PasswordGate::PasswordGate(PasswordHashLimits limits) : limits_(limits) {
  // With 0 slots no hash could ever run. A `waiting` of 0 is valid and means refusal as soon as
  // all slots are busy.
  limits_.at_once = std::max(1, limits_.at_once);
  limits_.waiting = std::max(0, limits_.waiting);
}

void PasswordGate::enter() {
  std::unique_lock lock(mutex_);
  if (running_ < limits_.at_once) {
    ++running_;
    return;
  }
  // With at_once 2 and waiting 3, two calls run, three wait and a sixth is refused at once.
  if (waiting_ >= limits_.waiting) throw Unavailable(kBusy);
  ++waiting_;
  const bool got = freed_.wait_for(lock, std::chrono::seconds(limits_.wait_seconds),
                                   [this] { return running_ < limits_.at_once; });
  // Done before the timeout check, so a request that gives up also frees its place in the queue.
  --waiting_;
  if (!got) throw Unavailable(kBusy);
  ++running_;
}

void PasswordGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --running_;
  }
  freed_.notify_one();
}

std::string PasswordGate::hash(std::string_view password) {
  Slot slot(*this);
  return crypto::hash_password(password);
}

bool PasswordGate::verify(std::string_view encoded, std::string_view password) {
  Slot slot(*this);
  return crypto::verify_password(encoded, password);
}

}  // namespace zavo::cloud

namespace zavo::cloud {

PasswordGate::Queue PasswordGate::queue() {
  std::lock_guard lock(mutex_);
  return Queue{running_, waiting_};
}

}  // namespace zavo::cloud
