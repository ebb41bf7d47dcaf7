// Purchases with the embedded test provider: the offer, the payment page,
// confirmation once per payment, refusal, and one account's purchases kept
// from another.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.hpp"
#include "util/text.hpp"

namespace zavo::cloud::test {
namespace {

void package_mode(Config& c) {
  c.modo_pacote = true;
  c.pacote.welcome_credits = 100;
  c.pagamentos.support_email = "suporte@example.com";
}

struct Purchase {
  std::string id;
  std::string path;  // the payment page on the service, with its secret
  std::string secret;
};

class Payments : public ::testing::Test {
 protected:
  Purchase buy(const std::string& token, const std::string& pacote = "50",
               const std::string& forma = "pix") {
    auto r = cloud_.call("POST", "/api/pagamentos/comprar",
                         json{{"pacote", pacote}, {"forma", forma}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    Purchase p;
    p.id = r.j.value("id", "");
    p.path = r.j.value("caminho_zavo", "");
    EXPECT_EQ(r.j.value("url", ""), cloud_.url(p.path));
    auto t = p.path.find("?t=");
    p.secret = t == std::string::npos ? "" : p.path.substr(t + 3);
    return p;
  }
  std::string page_path(const Purchase& p) { return p.path.substr(0, p.path.find('?')); }
  HttpResult decide(const Purchase& p, const std::string& acao, const std::string& secret) {
    return http_raw("POST", cloud_.url(page_path(p)), "t=" + url_encode(secret) + "&acao=" + acao);
  }
  std::int64_t saldo(const std::string& token) {
    return cloud_.call("GET", "/api/credits", std::nullopt, token).j["saldo"];
  }
  int purchase_entries(const std::string& token) {
    int n = 0;
    const json credits = cloud_.call("GET", "/api/credits", std::nullopt, token).j;
    for (const auto& e : credits["extrato"]) {
      n += e["tipo"] == "compra" ? 1 : 0;
    }
    return n;
  }

  TestCloud cloud_{nullptr, package_mode};
  std::string ana_ = cloud_.sign_up("ana@example.com");
  std::string bia_ = cloud_.sign_up("bia@example.com");
};

TEST_F(Payments, OfferListsPackagesSupportAndMethods) {
  auto r = cloud_.call("GET", "/api/pagamentos/pacotes", std::nullopt, ana_).j;
  ASSERT_EQ(r["pacotes"].size(), 3u);
  EXPECT_EQ(r["pacotes"][1], (json{{"id", "50"}, {"valor_reais", 50.0}, {"creditos", 5500}}));
  EXPECT_EQ(r["email_suporte"], "suporte@example.com");
  EXPECT_EQ(r["formas"], json::array({"pix", "cartao"}));
  EXPECT_EQ(cloud_.call("GET", "/api/pagamentos/pacotes").status, 401);
}

TEST_F(Payments, BadPurchaseRequestsAreRefusedAndRecordNothing) {
  const std::vector<std::pair<json, int>> cases{
      {json{{"pacote", "999"}, {"forma", "pix"}}, 400},
      {json{{"pacote", "50"}, {"forma", "boleto"}}, 400},
      {json{{"forma", "pix"}}, 400},
      {json{{"pacote", 50}, {"forma", "pix"}}, 400},
  };
  for (const auto& [body, status] : cases) {
    auto r = cloud_.call("POST", "/api/pagamentos/comprar", body, ana_);
    EXPECT_EQ(r.status, status) << body.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  EXPECT_EQ(http_raw("POST", cloud_.url("/api/pagamentos/comprar"), "{nao", ana_).status, 400);
  EXPECT_TRUE(cloud_.call("GET", "/api/pagamentos", std::nullopt, ana_).j.empty());
}

TEST_F(Payments, ConfirmedOnThePageCreditsOnceAndShowsInTheHistory) {
  Purchase p = buy(ana_, "50", "cartao");
  ASSERT_FALSE(p.secret.empty());

  auto verify = cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, ana_).j;
  EXPECT_EQ(verify["atualizadas"], 0);
  EXPECT_EQ(verify["ultima_compra"]["status"], "pendente");

  // The page opens in a browser, without the account's token.
  auto page = http_request("GET", cloud_.url(p.path));
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Confirmar pagamento"), std::string::npos);
  EXPECT_NE(page.body.find("R$ 50,00"), std::string::npos);
  EXPECT_NE(page.headers["content-security-policy"].find("frame-ancestors 'none'"),
            std::string::npos);

  EXPECT_EQ(decide(p, "confirmar", p.secret).status, 200);
  EXPECT_EQ(saldo(ana_), 100 + 5500);
  // The same payment confirmed again, by the page and by a verification.
  EXPECT_EQ(decide(p, "confirmar", p.secret).status, 200);
  verify = cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, ana_).j;
  EXPECT_EQ(verify["atualizadas"], 0);
  EXPECT_EQ(verify["ultima_compra"], (json{{"status", "pago"}, {"creditos", 5500}}));
  EXPECT_EQ(saldo(ana_), 100 + 5500);
  EXPECT_EQ(purchase_entries(ana_), 1);

  auto history = cloud_.call("GET", "/api/pagamentos", std::nullopt, ana_).j;
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["id"], p.id);
  EXPECT_EQ(history[0]["status"], "pago");
  EXPECT_EQ(history[0]["forma"], "cartao");
  EXPECT_EQ(history[0]["creditos"], 5500);
  EXPECT_EQ(history[0]["valor_reais"], 50.0);
}

TEST_F(Payments, VerificationConfirmsAPaymentWhoseNoticeWasLost) {
  Purchase p = buy(ana_, "20");
  // The provider took the payment but its notice never arrived.
  auto db = open_test_database(cloud_.data_dir());
  db->execute("UPDATE test_payments SET status = 'pago'", {});
  auto v = cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, ana_).j;
  EXPECT_EQ(v["atualizadas"], 1);
  EXPECT_EQ(v["ultima_compra"]["creditos"], 2000);
  EXPECT_EQ(cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, ana_).j["atualizadas"],
            0);
  EXPECT_EQ(saldo(ana_), 100 + 2000);
}

TEST_F(Payments, ConcurrentConfirmationsCreditOnce) {
  Purchase p = buy(ana_, "100");
  std::vector<std::thread> threads;
  std::atomic<int> credited_by_verify{0};
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([&] { decide(p, "confirmar", p.secret); });
    threads.emplace_back([&] {
      auto v = cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, ana_).j;
      credited_by_verify += v.value("atualizadas", 0);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(credited_by_verify.load(), 1);
  EXPECT_EQ(saldo(ana_), 100 + 12000);
  EXPECT_EQ(purchase_entries(ana_), 1);
}

TEST_F(Payments, RefusedPaymentsAndForgedPagesAddNothing) {
  Purchase p = buy(ana_);
  const std::vector<std::pair<std::string, std::string>> forged{
      {"confirmar", ""}, {"confirmar", "0000"}, {"confirmar", p.secret + "x"}};
  for (const auto& [acao, secret] : forged) {
    EXPECT_EQ(decide(p, acao, secret).status, 404) << secret;
  }
  EXPECT_EQ(http_request("GET", cloud_.url(page_path(p) + "?t=errado")).status, 404);
  EXPECT_EQ(decide(p, "pagar-dobrado", p.secret).status, 400);
  EXPECT_EQ(saldo(ana_), 100);

  EXPECT_EQ(decide(p, "recusar", p.secret).status, 200);
  EXPECT_EQ(decide(p, "confirmar", p.secret).status, 200);  // too late: it stays refused
  auto history = cloud_.call("GET", "/api/pagamentos", std::nullopt, ana_).j;
  EXPECT_EQ(history[0]["status"], "recusado");
  EXPECT_EQ(saldo(ana_), 100);
}

TEST_F(Payments, ThePageFormIsAcceptedFromTheServicesOwnOriginOnly) {
  Purchase p = buy(ana_);
  const std::string own = "Origin: http://127.0.0.1:" + std::to_string(cloud_.port());
  // From its own page the form reaches the provider (which then finds no
  // secret in this body); from another origin it is refused before that.
  EXPECT_EQ(http_request("POST", cloud_.url(page_path(p)), std::nullopt, "", {own}).status, 404);
  EXPECT_EQ(http_request("POST", cloud_.url(page_path(p)), std::nullopt, "",
                         {"Origin: http://outro.example"})
                .status,
            403);
  // The own origin opens nothing else.
  EXPECT_EQ(http_request("GET", cloud_.url("/api/pagamentos"), std::nullopt, ana_, {own}).status,
            403);
}

TEST_F(Payments, OneAccountNeverSeesOrSettlesAnothersPurchases) {
  Purchase p = buy(ana_);
  auto db = open_test_database(cloud_.data_dir());
  db->execute("UPDATE test_payments SET status = 'pago'", {});

  EXPECT_TRUE(cloud_.call("GET", "/api/pagamentos", std::nullopt, bia_).j.empty());
  auto v = cloud_.call("POST", "/api/pagamentos/verificar", std::nullopt, bia_).j;
  EXPECT_EQ(v["atualizadas"], 0);
  EXPECT_TRUE(v["ultima_compra"].is_null());
  EXPECT_EQ(saldo(bia_), 100);
  EXPECT_EQ(purchase_entries(bia_), 0);
  EXPECT_EQ(cloud_.call("GET", "/api/pagamentos", std::nullopt, ana_).j[0]["status"], "pendente");
  EXPECT_EQ(cloud_.call("GET", "/api/pagamentos").status, 401);
}

TEST(PaymentsWithTheTestProvider, AreRefusedOnAServiceReachableFromOtherMachines) {
  TestCloud cloud(nullptr, [](Config& c) {
    package_mode(c);
    c.listen_host = "0.0.0.0";
  });
  std::string token = cloud.sign_up("publico@example.com");
  auto r = cloud.call("POST", "/api/pagamentos/comprar", json{{"pacote", "50"}, {"forma", "pix"}},
                      token);
  EXPECT_EQ(r.status, 503);
  EXPECT_FALSE(r.detail().empty());
  EXPECT_TRUE(cloud.call("GET", "/api/pagamentos", std::nullopt, token).j.empty());
}

TEST(PaymentsOutsidePackageMode, PurchasesAreRefused) {
  TestCloud cloud;
  std::string token = cloud.sign_up("sem-pacote@example.com");
  auto r = cloud.call("POST", "/api/pagamentos/comprar", json{{"pacote", "50"}, {"forma", "pix"}},
                      token);
  EXPECT_EQ(r.status, 409);
  EXPECT_FALSE(r.detail().empty());
}

}  // namespace
}  // namespace zavo::cloud::test
