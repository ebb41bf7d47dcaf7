/*
 * Sells credit packages and keeps each purchase's row in step with the payment provider. A
 * purchase is written as `pendente` before the provider is called, gets the provider's reference
 * afterwards, and leaves `pendente` through apply, which verify and provider_update both reach
 * after asking the provider for the status. A notice therefore carries only a reference and does
 * not itself say how the payment went. Amounts stay in cents and become reais only in the answers.
 */
#include "payments/purchase_service.hpp"

#include <algorithm>

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

// For display only: 1990 cents give 19.9, while the stored and charged amount stays an integer.
double reais(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

}  // namespace

json PurchaseService::offer() const {
  json pacotes = json::array();
  for (const auto& p : cfg_.pagamentos.packages) {
    pacotes.push_back(
        json{{"id", p.id}, {"valor_reais", reais(p.price_cents)}, {"creditos", p.credits}});
  }
  return json{{"pacotes", pacotes},
              {"email_suporte", cfg_.pagamentos.support_email},
              {"formas", cfg_.pagamentos.methods}};
}

// The body names just a package and a method; price and credits come from the configuration, so a
// client cannot set them. Both checks run before the insert, so a refused request leaves no row.
json PurchaseService::buy(const std::string& user, const json& body, const std::string& base_url) {
  const std::string pacote = http::require_string(body, "pacote", "pacote");
  const std::string forma = http::require_string(body, "forma", "forma de pagamento");
  const auto& packages = cfg_.pagamentos.packages;
  auto pkg = std::find_if(packages.begin(), packages.end(),
                          [&](const CreditPackage& p) { return p.id == pacote; });
  if (pkg == packages.end()) throw http::HttpError(400, "Pacote de créditos desconhecido.");
  const auto& methods = cfg_.pagamentos.methods;
  if (std::find(methods.begin(), methods.end(), forma) == methods.end()) {
    throw http::HttpError(400, "Forma de pagamento não aceita.");
  }
  const std::string id = crypto::random_id();
  const std::string now = now_iso();
  // Credits and price are copied into the row, so a later change to the configured package does
  // not alter what this purchase grants.
  db_.execute(
      "INSERT INTO purchases (id, user_id, pacote, creditos, valor_centavos, forma, status, "
      "provedor, provedor_ref, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, 'pendente', ?, "
      "'', ?, ?)",
      {id, user, pkg->id, pkg->credits, pkg->price_cents, forma, provider_.name(), now, now});
  PaymentStart started;
  try {
    started = provider_.start(PaymentRequest{
        id, pkg->price_cents, forma, std::to_string(pkg->credits) + " créditos Zavo", base_url});
  } catch (const std::exception& e) {
    // Without this delete a payment that never opened would stay pending, and verify would keep
    // asking the provider about an empty reference.
    db_.execute("DELETE FROM purchases WHERE id = ? AND user_id = ?", {id, user});
    log::error("payment_start_failed", {{"purchase_id", id}, {"error", e.what()}});
    throw http::HttpError(
        502, "Não foi possível iniciar o pagamento agora. Tente de novo em instantes.");
  }
  db_.execute("UPDATE purchases SET provedor_ref = ? WHERE id = ? AND user_id = ?",
              {started.ref, id, user});
  json out{{"id", id}, {"url", started.url}};
  // Null, not an empty string, tells the client that the page is outside this service.
  out["caminho_zavo"] = started.caminho_zavo.empty() ? json(nullptr) : json(started.caminho_zavo);
  return out;
}

bool PurchaseService::apply(const std::string& purchase_id, const std::string& status) {
  // Any other status, `pendente` included, leaves the row alone and opens no transaction.
  if (status != "pago" && status != "recusado") return false;
  bool credited = false;
  db_.transaction([&] {
    auto row = db_.query_one("SELECT user_id, creditos FROM purchases WHERE id = ?", {purchase_id});
    if (!row) return;
    // Only a pending purchase moves; the second of two confirmations finds
    // it paid already and changes nothing.
    if (db_.execute("UPDATE purchases SET status = ?, updated_at = ? WHERE id = ? AND status = "
                    "'pendente'",
                    {status, now_iso(), purchase_id}) == 0) {
      return;
    }
    if (status == "pago") {
      // `credited` takes the ledger's answer, so a refusal moves the row yet still returns false.
      credited = ledger_.grant(row->text(0), "compra", row->integer(1), "compra:" + purchase_id);
    }
  });
  // Logged after the transaction returns, so one that throws is not reported as paid.
  if (credited) log::info("purchase_paid", {{"purchase_id", purchase_id}});
  return credited;
}

json PurchaseService::verify(const std::string& user) {
  int updated = 0;
  // Limited to this provider's purchases, because another provider's reference would mean nothing
  // to it. `atualizadas` counts credited purchases: one paid, one refused and one still pending
  // give 1.
  for (const auto& r : db_.query(
           "SELECT id, provedor_ref FROM purchases WHERE user_id = ? AND status = 'pendente' AND "
           "provedor = ? ORDER BY created_at",
           {user, provider_.name()})) {
    if (apply(r.text(0), provider_.status(r.text(1)))) ++updated;
  }
  json out{{"atualizadas", updated}, {"ultima_compra", nullptr}};
  // Read after the loop, so it shows a status applied just now; it stays null for a user with no
  // purchases.
  if (auto last = db_.query_one("SELECT status, creditos FROM purchases WHERE user_id = ? ORDER BY "
                                "created_at DESC LIMIT 1",
                                {user})) {
    out["ultima_compra"] = json{{"status", last->text(0)}, {"creditos", last->integer(1)}};
  }
  return out;
}

json PurchaseService::history(const std::string& user) {
  json out = json::array();
  for (const auto& r : db_.query(
           "SELECT id, created_at, creditos, forma, status, valor_centavos, pacote FROM purchases "
           "WHERE user_id = ? ORDER BY created_at DESC",
           {user})) {
    out.push_back(json{{"id", r.text(0)},
                       {"created_at", r.text(1)},
                       {"creditos", r.integer(2)},
                       {"forma", r.text(3)},
                       {"status", r.text(4)},
                       {"valor_reais", reais(r.integer(5))},
                       {"pacote", r.text(6)}});
  }
  return out;
}

void PurchaseService::provider_update(const std::string& ref) {
  // An unknown reference is ignored without an error.
  auto row = db_.query_one("SELECT id FROM purchases WHERE provedor = ? AND provedor_ref = ?",
                           {provider_.name(), ref});
  if (row) apply(row->text(0), provider_.status(ref));
}

}  // namespace zavo::cloud
