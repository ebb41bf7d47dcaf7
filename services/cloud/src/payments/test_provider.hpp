#pragma once

#include <functional>
#include <string>

#include "db/database.hpp"
#include "payments/payment_provider.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The embedded payment provider for running the whole purchase on one
// machine: its payment page lives on this service under /api/pagar/ and
// confirms or refuses the payment. The page is opened in a browser without
// the user's token, so each payment carries its own secret in the page's
// address; only its hash is stored.
class TestPaymentProvider final : public PaymentProvider {
 public:
  explicit TestPaymentProvider(Database& db) : db_(db) {}

  [[nodiscard]] std::string name() const override { return "teste"; }
  PaymentStart start(const PaymentRequest& request) override;
  std::string status(const std::string& ref) override;

  // The payment page and its form; `on_update` is told of every decision,
  // as a real provider's notice would.
  void register_routes(http::Router& router,
                       const std::function<void(const std::string& ref)>& on_update);

 private:
  bool secret_matches(const std::string& ref, const std::string& secret);

  Database& db_;
};

}  // namespace zavo::cloud
