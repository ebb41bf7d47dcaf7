#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "config_sections.hpp"
#include "credits/ledger.hpp"

namespace zavo::cloud {

// Charges one run of a task in package mode: each model call's tokens at the
// working mode's prices, rounded up once over the whole run, and the run's
// credit budget. Without a task id the run is one answer of the analysis
// conversation.
class RunMeter {
 public:
  RunMeter(CreditLedger& ledger, std::string user, std::string task_id, PackageModel prices,
           std::int64_t budget);
  ~RunMeter();
  RunMeter(const RunMeter&) = delete;
  RunMeter& operator=(const RunMeter&) = delete;

  void record(std::int64_t input_tokens, std::int64_t output_tokens);
  [[nodiscard]] std::int64_t used() const;
  [[nodiscard]] std::int64_t budget() const;
  // The run used its budget (0 is none) or the balance ran out.
  bool budget_reached();
  bool balance_exhausted();
  // The user chose to go on: the budget grows by its first size.
  void extend_budget();

 private:
  CreditLedger& ledger_;
  std::string user_;
  std::string task_id_;
  std::string run_ref_;
  PackageModel prices_;
  std::int64_t step_;
  mutable std::mutex mutex_;
  std::int64_t budget_;
  std::int64_t millicredits_ = 0;
  std::int64_t charged_ = 0;
};

}  // namespace zavo::cloud
