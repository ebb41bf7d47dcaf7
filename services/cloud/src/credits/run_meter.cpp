/*
 * Turns the token counts of a run's model calls into whole credits and charges them to the ledger
 * under one run reference, which the destructor marks as finished. The mutex guards the running
 * totals and the budget, and is released before the ledger is called.
 */
#include "credits/run_meter.hpp"

#include <algorithm>

#include "util/crypto.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

RunMeter::RunMeter(CreditLedger& ledger, std::string user, std::string task_id, PackageModel prices,
                   std::int64_t budget)
    : ledger_(ledger),
      user_(std::move(user)),
      task_id_(std::move(task_id)),
      run_ref_((task_id_.empty() ? std::string(kConversationRun) : task_id_) + ":" +
               crypto::random_id()),
      prices_(std::move(prices)),
      step_(budget),
      budget_(budget) {}

RunMeter::~RunMeter() {
  try {
    ledger_.settle(user_, run_ref_);
  } catch (const std::exception& e) {
    log::error("run_charge_not_settled", {{"task_id", task_id_}, {"error", e.what()}});
  }
}

// Charges only the growth of the rounded total. At prices 1 and 4, 300 input and 50 output tokens
// make 500 millicredits, charged as 1 credit; the same call again reaches 1000, still 1 credit, so
// `due` is 0 and charge returns at once. Negative counts are taken as zero.
void RunMeter::record(std::int64_t input_tokens, std::int64_t output_tokens) {
  std::int64_t due = 0;
  {
    std::lock_guard lock(mutex_);
    millicredits_ += std::max<std::int64_t>(0, input_tokens) * prices_.credits_per_1k_input +
                     std::max<std::int64_t>(0, output_tokens) * prices_.credits_per_1k_output;
    const std::int64_t total = (millicredits_ + 999) / 1000;
    due = total - charged_;
    charged_ = total;
  }
  ledger_.charge(user_, task_id_, run_ref_, due);
}

std::int64_t RunMeter::used() const {
  std::lock_guard lock(mutex_);
  return charged_;
}

std::int64_t RunMeter::budget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

bool RunMeter::balance_exhausted() { return ledger_.balance(user_) <= 0; }

bool RunMeter::budget_reached() {
  {
    std::lock_guard lock(mutex_);
    if (budget_ > 0 && charged_ >= budget_) return true;
  }
  return balance_exhausted();
}

void RunMeter::extend_budget() {
  std::lock_guard lock(mutex_);
  // Counts from what was used, not from the old limit: 2150 used with a step of 2000 gives 4150.
  if (step_ > 0) budget_ = charged_ + step_;
}

}  // namespace zavo::cloud
