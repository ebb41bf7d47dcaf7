// Tries a call again when it failed for a reason that passes: the provider
// busy or limiting calls, a failure of its own, the connection lost, the
// answer cut short. Each wait is told to the stream's handler, so the user
// sees why nothing comes, and a cancel ends it at once.
#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "providers.hpp"

namespace zavo::engine::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class RetryingProvider final : public ProviderWrapper {
 public:
  RetryingProvider(std::unique_ptr<Provider> inner, RetryPolicy policy)
      : ProviderWrapper(std::move(inner)), policy_(policy) {}

  ChatResult chat(const ChatRequest& req, const StreamHandler& on,
                  const CancelCheck& cancel) override {
    const auto started = Clock::now();
    const int attempts = std::max(1, policy_.attempts);
    bool streamed = false;
    StreamHandler watched = on;
    watched.on_text = [&](const std::string& d) {
      streamed = true;
      if (on.on_text) on.on_text(d);
    };
    watched.on_thinking = [&](const std::string& d) {
      streamed = true;
      if (on.on_thinking) on.on_thinking(d);
    };
    for (int attempt = 1;; ++attempt) {
      try {
        if (streamed && on.on_restart) on.on_restart();
        streamed = false;
        return inner().chat(req, watched, cancel);
      } catch (const ProviderError& e) {
        if (!e.transient() || attempt >= attempts) throw;
        const milliseconds wait = wait_before(attempt, e);
        const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
        if (elapsed + wait > policy_.total) throw;
        if (on.on_retry) on.on_retry(RetryNotice{attempt + 1, attempts, wait, e.cause()});
        sleep_unless_cancelled(wait, cancel);
      }
    }
  }

 private:
  // The provider's own wait when it gave one; else doubling from the first,
  // spread at random so that many clients do not come back at once.
  milliseconds wait_before(int attempt, const ProviderError& e) {
    if (auto asked = e.retry_after()) return std::max(*asked, milliseconds(0));
    const double base = static_cast<double>(policy_.first_wait.count()) *
                        std::pow(2.0, static_cast<double>(attempt - 1));
    const double capped = std::min(base, static_cast<double>(policy_.max_wait.count()));
    std::uniform_real_distribution<double> spread(1.0 - policy_.jitter, 1.0 + policy_.jitter);
    return milliseconds(std::llround(capped * spread(random_)));
  }

  static void sleep_unless_cancelled(milliseconds wait, const CancelCheck& cancel) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
      if (cancel && cancel()) throw ProviderError::from_cause(cause::kCancelled, 0, "");
      std::this_thread::sleep_for(std::min(
          milliseconds(25), std::chrono::duration_cast<milliseconds>(until - Clock::now())));
    }
    if (cancel && cancel()) throw ProviderError::from_cause(cause::kCancelled, 0, "");
  }

  RetryPolicy policy_;
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace

std::unique_ptr<Provider> with_retries(std::unique_ptr<Provider> client,
                                       const RetryPolicy& policy) {
  return std::make_unique<RetryingProvider>(std::move(client), policy);
}

}  // namespace zavo::engine::detail
