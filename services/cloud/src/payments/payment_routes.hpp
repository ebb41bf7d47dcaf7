#pragma once

#include "accounts/accounts.hpp"
#include "config.hpp"
#include "payments/purchase_service.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// `pagamentos/pacotes`, `pagamentos/comprar`, `pagamentos/verificar` and the
// purchase history.
void register_payment_routes(http::Router& router, AccountService& accounts,
                             PurchaseService& purchases, const Config& cfg);

}  // namespace zavo::cloud
