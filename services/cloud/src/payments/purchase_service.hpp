#pragma once

#include <string>

#include "config.hpp"
#include "credits/ledger.hpp"
#include "db/database.hpp"
#include "payments/payment_provider.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// Credit purchases: a pending purchase per payment, confirmed once. The
// credits of a purchase are added in the same transaction that moves it from
// `pendente` to `pago`, so a payment confirmed twice (by the provider's
// notice and by a verification at once) credits once.
class PurchaseService {
 public:
  PurchaseService(Database& db, const Config& cfg, CreditLedger& ledger, PaymentProvider& provider)
      : db_(db), cfg_(cfg), ledger_(ledger), provider_(provider) {}

  [[nodiscard]] json offer() const;  // pacotes, email_suporte, formas
  json buy(const std::string& user, const json& body, const std::string& base_url);
  json verify(const std::string& user);  // atualizadas, ultima_compra
  json history(const std::string& user);
  // The provider reports news of one of its payments.
  void provider_update(const std::string& ref);

 private:
  // Moves one purchase to the provider's status; true when it became paid now.
  bool apply(const std::string& purchase_id, const std::string& status);

  Database& db_;
  const Config& cfg_;
  CreditLedger& ledger_;
  PaymentProvider& provider_;
};

}  // namespace zavo::cloud
