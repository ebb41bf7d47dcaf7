/*
 * Credits are kept as signed rows in credit_entries whose sum is the balance, while `restante`
 * holds what is left of a granted lot. A grant adds a positive row with its remainder, a charge
 * grows one negative row for the run and draws the same amount from the lots, and an expired lot
 * gets a negative row for its remainder. balance, statement and charge run settle_due before
 * anything else. Since settle_due and grant open transactions inside the callers' own,
 * Database::transaction has to accept nesting.
 */
#include "credits/ledger.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "util/clock.hpp"
#include "util/crypto.hpp"

namespace zavo::cloud {

// Formats in UTC with fixed-width fields, so comparing two of these texts compares their times;
// the `vence_em <= ?` test and the ORDER BY clauses rely on that. For example, 1500 gives
// "1970-01-01T00:00:01.500Z".
std::string iso_from_ms(std::int64_t ms) {
  auto secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  std::array<char, 96> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return buf.data();
}

// Adds up the rows as they stand, without settling first: grant calls this from within settle_due,
// so settling here would recurse.
std::int64_t CreditLedger::sum(const std::string& user) {
  auto row = db_.query_one(
      "SELECT COALESCE(SUM(creditos), 0) FROM credit_entries WHERE user_id = ?", {user});
  return row ? row->integer(0) : 0;
}

void CreditLedger::settle_due(const std::string& user) {
  db_.transaction([&] {
    if (package_mode_ && settings_.welcome_credits > 0) {
      // Tried on every settling; the fixed ref makes each attempt after the first a no-op through
      // grant's ON CONFLICT.
      grant(user, "boas_vindas", settings_.welcome_credits, "boas_vindas");
    }
    const std::string now = now_iso();
    for (const auto& lot :
         db_.query("SELECT id, restante FROM credit_entries WHERE user_id = ? AND restante > 0 AND "
                   "vence_em IS NOT NULL AND vence_em <= ?",
                   {user, now})) {
      // The expiry row cancels just the unused part. A lot of 1000 with 300 used leaves +1000,
      // -300 and now -700, so the sum is 0.
      db_.execute(
          "INSERT INTO credit_entries (id, user_id, tipo, creditos, ref, task_id, restante, "
          "vence_em, em_curso, created_at) VALUES (?, ?, 'expiracao', ?, ?, NULL, 0, NULL, 0, ?)",
          {crypto::random_id(), user, -lot.integer(1), "expiracao:" + lot.text(0), now});
      // Zeroing the remainder in the same transaction keeps the lot out of the next settling,
      // which would otherwise expire it again.
      db_.execute("UPDATE credit_entries SET restante = 0 WHERE id = ? AND user_id = ?",
                  {lot.text(0), user});
    }
  });
}

std::int64_t CreditLedger::balance(const std::string& user) {
  settle_due(user);
  return sum(user);
}

json CreditLedger::statement(const std::string& user) {
  json out;
  // One transaction around settling and the three reads, so that the balance, the entries and the
  // lots still to expire describe the same state.
  db_.transaction([&] {
    settle_due(user);
    out["saldo"] = sum(user);
    json extrato = json::array();
    for (const auto& r :
         db_.query("SELECT tipo, creditos, created_at, task_id, em_curso FROM credit_entries WHERE "
                   "user_id = ? ORDER BY created_at DESC, tipo",
                   {user})) {
      json e{{"tipo", r.text(0)}, {"creditos", r.integer(1)}, {"created_at", r.text(2)}};
      if (!r.is_null(3)) e["task_id"] = r.text(3);
      if (r.integer(4) != 0) e["em_curso"] = true;
      extrato.push_back(std::move(e));
    }
    out["extrato"] = std::move(extrato);
    json vencimentos = json::array();
    for (const auto& r : db_.query(
             "SELECT restante, vence_em FROM credit_entries WHERE user_id = ? AND restante > 0 AND "
             "vence_em IS NOT NULL ORDER BY vence_em",
             {user})) {
      vencimentos.push_back(json{{"creditos", r.integer(0)}, {"vence_em", r.text(1)}});
    }
    out["vencimentos"] = std::move(vencimentos);
  });
  return out;
}

bool CreditLedger::grant(const std::string& user, const std::string& tipo, std::int64_t credits,
                         const std::string& ref) {
  bool added = false;
  db_.transaction([&] {
    // A balance below zero (a run that overran it) is paid from the new lot.
    const std::int64_t before = sum(user);
    // With a balance of -300, a grant of 1000 still records 1000 credits but leaves a lot of 700,
    // matching the new balance; at -1500 the lot starts at 0. Without this, a later expiry would
    // take away credits that had already paid the debt.
    const std::int64_t left =
        std::max<std::int64_t>(0, credits + std::min<std::int64_t>(0, before));
    const std::int64_t now = now_ms();
    // The product is widened to 64 bits first: 30 days are 2,592,000,000 ms, more than a 32-bit
    // int holds.
    const std::string expires =
        iso_from_ms(now + std::int64_t{settings_.validity_days} * 24 * 3600 * 1000);
    added =
        db_.execute(
            "INSERT INTO credit_entries (id, user_id, tipo, creditos, ref, task_id, restante, "
            "vence_em, em_curso, created_at) VALUES (?, ?, ?, ?, ?, NULL, ?, ?, 0, ?) "
            "ON CONFLICT (user_id, ref) DO NOTHING",
            {crypto::random_id(), user, tipo, credits, ref, left, expires, iso_from_ms(now)}) > 0;
  });
  return added;
}

// Draws from the lots in order of expiry: a charge of 250 against lots of 100 and 500 empties the
// first and leaves 350 in the second. What the lots can't cover is not recorded here; it shows as
// a balance below zero, which the next grant pays.
void CreditLedger::take_from_lots(const std::string& user, std::int64_t credits) {
  for (const auto& lot : db_.query(
           "SELECT id, restante FROM credit_entries WHERE user_id = ? AND restante > 0 ORDER BY "
           "vence_em, created_at",
           {user})) {
    if (credits <= 0) break;
    const std::int64_t take = std::min(credits, lot.integer(1));
    db_.execute("UPDATE credit_entries SET restante = restante - ? WHERE id = ? AND user_id = ?",
                {take, lot.text(0), user});
    credits -= take;
  }
}

void CreditLedger::charge(const std::string& user, const std::string& task_id,
                          const std::string& run_ref, std::int64_t credits) {
  if (credits <= 0) return;
  db_.transaction([&] {
    // Expired lots are closed before the charge, or it would be drawn from credits that are no
    // longer valid.
    settle_due(user);
    const std::string ref = "uso:" + run_ref;
    // The update finds the run's row from its second charge on; zero rows changed means this is
    // the first, and the row is inserted as in progress. An empty task id is stored as NULL, which
    // conversation_days looks for.
    if (db_.execute(
            "UPDATE credit_entries SET creditos = creditos - ? WHERE user_id = ? AND ref = ?",
            {credits, user, ref}) == 0) {
      db_.execute(
          "INSERT INTO credit_entries (id, user_id, tipo, creditos, ref, task_id, restante, "
          "vence_em, em_curso, created_at) VALUES (?, ?, 'uso', ?, ?, NULLIF(?, ''), 0, NULL, 1, "
          "?)",
          {crypto::random_id(), user, -credits, ref, task_id, now_iso()});
    }
    take_from_lots(user, credits);
    db_.execute(
        "UPDATE tasks SET creditos_consumidos = creditos_consumidos + ? WHERE id = ? AND "
        "user_id = ?",
        {credits, task_id, user});
  });
}

void CreditLedger::settle(const std::string& user, const std::string& run_ref) {
  db_.execute("UPDATE credit_entries SET em_curso = 0 WHERE user_id = ? AND ref = ?",
              {user, "uso:" + run_ref});
}

// Touches the runs of every account, so it belongs before new runs start: a later charge to an
// existing row does not set `em_curso` again.
void CreditLedger::settle_all() { db_.execute("UPDATE credit_entries SET em_curso = 0"); }

// Groups by the date part of `created_at`, which is set at a run's first charge, so a run that
// passes midnight UTC counts whole on the day it began. Use is stored negative, hence the minus
// before SUM.
json conversation_days(Database& db, const std::string& user, int limit) {
  json out = json::array();
  for (const auto& r : db.query(
           "SELECT substr(created_at, 1, 10) AS dia, MAX(created_at), -SUM(creditos), "
           "MAX(em_curso) FROM credit_entries WHERE user_id = ? AND tipo = 'uso' AND task_id IS "
           "NULL AND ref LIKE ? GROUP BY dia ORDER BY dia DESC LIMIT ?",
           {user, std::string("uso:") + kConversationRun + ":%",
            static_cast<std::int64_t>(limit)})) {
    out.push_back(json{{"id", std::string(kConversationRun) + ":" + r.text(0)},
                       {"descricao", "Análise"},
                       {"created_at", r.text(1)},
                       {"tipo", "conversa"},
                       {"wall_clock_seconds", 0},
                       {"creditos_consumidos", r.integer(2)},
                       {"em_curso", r.integer(3) != 0},
                       {"status", "done"}});
  }
  return out;
}

}  // namespace zavo::cloud
