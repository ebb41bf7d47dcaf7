// Package mode and the credit ledger over HTTP, and the ledger's lots on
// their own.
#include <gtest/gtest.h>

#include <map>

#include "credits/ledger.hpp"
#include "support.hpp"
#include "util/clock.hpp"

namespace zavo::cloud::test {
namespace {

void package_mode(Config& c) {
  c.modo_pacote = true;
  c.pacote.welcome_credits = 1000;
  c.pacote.normal.profile = json{{"wire_format", "openai-compatible"},
                                 {"base_url", "http://127.0.0.1:9/v1/chat/completions"},
                                 {"model", "modelo-normal"}};
  c.pacote.expert.profile = json{{"wire_format", "anthropic"},
                                 {"base_url", "http://127.0.0.1:9/v1"},
                                 {"model", "modelo-expert"}};
}

TEST(PackageMode, WorkingModeDrivesTheStatusAndIsValidated) {
  TestCloud cloud(nullptr, package_mode);
  std::string token = cloud.sign_up("pacote@example.com");
  EXPECT_EQ(cloud.call("GET", "/api/pacote/config", std::nullopt, token).j["modo_pacote"], true);

  auto status = cloud.call("GET", "/api/status", std::nullopt, token).j;
  EXPECT_EQ(status["modo_pacote"], true);
  EXPECT_EQ(status["pacote_modo"], "");
  EXPECT_EQ(status["model"], "modelo-normal");
  EXPECT_TRUE(cloud.call("GET", "/api/pacote/equipe", std::nullopt, token).j["modo"].is_null());

  ASSERT_EQ(cloud.call("POST", "/api/pacote/equipe", json{{"modo", "expert"}}, token).status, 200);
  EXPECT_EQ(cloud.call("GET", "/api/pacote/equipe", std::nullopt, token).j["modo"], "expert");
  status = cloud.call("GET", "/api/status", std::nullopt, token).j;
  EXPECT_EQ(status["pacote_modo"], "expert");
  EXPECT_EQ(status["executor_model"], "modelo-expert");
  EXPECT_EQ(status["executor_provider"], "anthropic");

  const std::vector<json> bad{json::object(), json{{"modo", "turbo"}}, json{{"modo", 3}}};
  for (const auto& body : bad) {
    auto r = cloud.call("POST", "/api/pacote/equipe", body, token);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  EXPECT_EQ(cloud.call("GET", "/api/pacote/equipe", std::nullopt, token).j["modo"], "expert");
  EXPECT_EQ(cloud.call("GET", "/api/pacote/equipe").status, 401);
}

TEST(PackageMode, OffByDefaultWithoutWelcomeCredits) {
  TestCloud cloud;
  std::string token = cloud.sign_up("proprio@example.com");
  EXPECT_EQ(cloud.call("GET", "/api/pacote/config", std::nullopt, token).j["modo_pacote"], false);
  auto r = cloud.call("POST", "/api/pacote/equipe", json{{"modo", "normal"}}, token);
  EXPECT_EQ(r.status, 409);
  EXPECT_EQ(cloud.call("GET", "/api/status", std::nullopt, token).j["pacote_modo"], "");
  auto credits = cloud.call("GET", "/api/credits", std::nullopt, token).j;
  EXPECT_EQ(credits["saldo"], 0);
  EXPECT_TRUE(credits["extrato"].empty());
}

TEST(Credits, WelcomeCreditsArriveOnceWithTheirExpiry) {
  TestCloud cloud(nullptr, package_mode);
  std::string token = cloud.sign_up("boasvindas@example.com");
  for (int i = 0; i < 3; ++i) {
    auto c = cloud.call("GET", "/api/credits", std::nullopt, token).j;
    EXPECT_EQ(c["saldo"], 1000);
    ASSERT_EQ(c["extrato"].size(), 1u);
    EXPECT_EQ(c["extrato"][0]["tipo"], "boas_vindas");
    EXPECT_EQ(c["extrato"][0]["creditos"], 1000);
    ASSERT_EQ(c["vencimentos"].size(), 1u);
    EXPECT_EQ(c["vencimentos"][0]["creditos"], 1000);
    EXPECT_GT(c["vencimentos"][0]["vence_em"].get<std::string>(), now_iso());
  }
  EXPECT_EQ(cloud.call("GET", "/api/credits").status, 401);
}

TEST(Credits, ExpiredCreditsLeaveTheBalanceAsAnExpiryEntry) {
  TestCloud cloud(nullptr, [](Config& c) {
    package_mode(c);
    c.pacote.validity_days = 0;
  });
  std::string token = cloud.sign_up("vencido@example.com");
  auto c = cloud.call("GET", "/api/credits", std::nullopt, token).j;
  EXPECT_EQ(c["saldo"], 0);
  ASSERT_EQ(c["extrato"].size(), 2u);
  std::map<std::string, std::int64_t> by_type;
  for (const auto& e : c["extrato"]) by_type[e["tipo"]] = e["creditos"];
  EXPECT_EQ(by_type["boas_vindas"], 1000);
  EXPECT_EQ(by_type["expiracao"], -1000);
  EXPECT_TRUE(c["vencimentos"].empty());
  // Expiring is settled once.
  EXPECT_EQ(cloud.call("GET", "/api/credits", std::nullopt, token).j["extrato"].size(), 2u);
}

// The ledger's lots, on a database of its own.
class LedgerLots : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = open_test_database(dir_.path);
    migrate(*db_);
    for (const char* id : {"u1", "u2"}) {
      db_->execute("INSERT INTO users (id, email, created_at) VALUES (?, ?, ?)",
                   {std::string(id), std::string(id) + "@example.com", now_iso()});
      db_->execute(
          "INSERT INTO tasks (id, user_id, status, description, performance, wall_clock_seconds, "
          "creditos_consumidos, created_at, updated_at) VALUES (?, ?, 'running', 'x', '{}', 0, 0, "
          "?, ?)",
          {std::string("t-") + id, std::string(id), now_iso(), now_iso()});
    }
    settings_.welcome_credits = 0;
  }
  json lots(const std::string& user) { return ledger().statement(user)["vencimentos"]; }
  CreditLedger ledger() { return CreditLedger(*db_, settings_, true); }

  TempDir dir_;
  std::unique_ptr<Database> db_;
  PackageSettings settings_;
};

TEST_F(LedgerLots, UseTakesFromLotsAndAnOverrunIsPaidByTheNextGrant) {
  auto l = ledger();
  EXPECT_TRUE(l.grant("u1", "compra", 100, "compra:a"));
  EXPECT_FALSE(l.grant("u1", "compra", 100, "compra:a"));  // the same payment again
  l.charge("u1", "t-u1", "run1", 60);
  l.charge("u1", "t-u1", "run1", 90);
  EXPECT_EQ(l.balance("u1"), -50);
  EXPECT_TRUE(lots("u1").empty());
  json st = l.statement("u1");
  ASSERT_EQ(st["extrato"].size(), 2u);  // one grant, one growing use entry
  for (const auto& e : st["extrato"]) {
    if (e["tipo"] == "uso") {
      EXPECT_EQ(e["creditos"], -150);
      EXPECT_EQ(e["task_id"], "t-u1");
      EXPECT_EQ(e["em_curso"], true);
    }
  }
  l.settle("u1", "run1");
  EXPECT_FALSE(l.statement("u1")["extrato"][0].contains("em_curso"));

  EXPECT_TRUE(l.grant("u1", "compra", 100, "compra:b"));
  EXPECT_EQ(l.balance("u1"), 50);
  ASSERT_EQ(lots("u1").size(), 1u);
  EXPECT_EQ(lots("u1")[0]["creditos"], 50);
  auto task = db_->query_one("SELECT creditos_consumidos FROM tasks WHERE id = 't-u1'", {});
  EXPECT_EQ(task->integer(0), 150);
  // Nothing of it reaches the other account.
  EXPECT_EQ(l.balance("u2"), 0);
  EXPECT_TRUE(l.statement("u2")["extrato"].empty());
}

}  // namespace
}  // namespace zavo::cloud::test
