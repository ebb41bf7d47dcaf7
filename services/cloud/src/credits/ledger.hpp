#pragma once

#include <cstdint>
#include <string>

#include "config_sections.hpp"
#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// The credit ledger of each account. The balance is the sum of its entries;
// grants are lots that expire, and use is taken from the lot that expires
// first. Every read first settles what is due: the welcome credits (package
// mode only) and the lots that expired since.
class CreditLedger {
 public:
  CreditLedger(Database& db, const PackageSettings& settings, bool package_mode)
      : db_(db), settings_(settings), package_mode_(package_mode) {}

  std::int64_t balance(const std::string& user);
  // {saldo, extrato: [{tipo, creditos, created_at, task_id?}], vencimentos: [{creditos, vence_em}]}
  json statement(const std::string& user);

  // Adds a lot once per `ref`; false when that ref was credited before.
  bool grant(const std::string& user, const std::string& tipo, std::int64_t credits,
             const std::string& ref);

  // Adds `credits` of use to the run's entry (created on first use) and to
  // the task's figure; an empty `task_id` is use by the analysis conversation.
  void charge(const std::string& user, const std::string& task_id, const std::string& run_ref,
              std::int64_t credits);
  // The run ended: its entry stops growing.
  void settle(const std::string& user, const std::string& run_ref);
  // Runs cut short by a restart keep what they used.
  void settle_all();

 private:
  void settle_due(const std::string& user);
  void take_from_lots(const std::string& user, std::int64_t credits);
  std::int64_t sum(const std::string& user);

  Database& db_;
  const PackageSettings& settings_;
  bool package_mode_;
};

// The run reference prefix of the analysis conversation's use.
inline constexpr const char* kConversationRun = "conversa";

// Use by the analysis conversation, one row per day, newest first, as rows of
// the recent tasks summary.
json conversation_days(Database& db, const std::string& user, int limit);

// `ms` since the epoch as "2026-01-31T12:34:56.789Z", the form of now_iso().
std::string iso_from_ms(std::int64_t ms);

}  // namespace zavo::cloud
