#include "features.hpp"

#include <memory>

#include "assistant/assistant_routes.hpp"
#include "assistant/assistant_setup.hpp"
#include "credits/ledger.hpp"
#include "package/package_routes.hpp"
#include "package/package_service.hpp"
#include "payments/payment_routes.hpp"
#include "payments/purchase_service.hpp"
#include "payments/test_provider.hpp"
#include "team/team_routes.hpp"
#include "vision/vision_routes.hpp"

namespace zavo::cloud {

namespace {

// The configured payment provider; the embedded test provider is the only
// one built in.
PaymentProvider& payment_provider(const Config& cfg, TestPaymentProvider& test) {
  if (cfg.pagamentos.provider != test.name()) {
    throw std::runtime_error("unknown payment provider: " + cfg.pagamentos.provider);
  }
  return test;
}

struct Features {
  Features(Database& db, const Config& cfg, CreditLedger& ledger)
      : test_payments(db),
        purchases(db, cfg, ledger, payment_provider(cfg, test_payments)),
        setup(cfg.assistente, assistant_folder(cfg.data_dir)) {}

  TestPaymentProvider test_payments;
  PurchaseService purchases;
  AssistantSetup setup;
};

}  // namespace

void register_feature_routes(http::Router& r, AccountService& accounts, Database& db,
                             const Config& cfg, PackageService& package, CreditLedger& ledger) {
  // The routes refer into `f`; the payment notice below holds it, so it
  // lives as long as the router.
  auto f = std::make_shared<Features>(db, cfg, ledger);
  register_package_routes(r, accounts, package, ledger);
  register_payment_routes(r, accounts, f->purchases, cfg);
  f->test_payments.register_routes(
      r, [f](const std::string& ref) { f->purchases.provider_update(ref); });
  register_team_routes(r, accounts, db);
  register_vision_routes(r, accounts, db);
  register_assistant_routes(r, accounts, db, f->setup);
}

}  // namespace zavo::cloud
