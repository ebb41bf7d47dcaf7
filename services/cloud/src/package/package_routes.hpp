#pragma once

#include "accounts/accounts.hpp"
#include "credits/ledger.hpp"
#include "package/package_service.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// Package mode (`pacote/config`, `pacote/equipe`) and the credit statement.
void register_package_routes(http::Router& router, AccountService& accounts,
                             PackageService& package, CreditLedger& ledger);

}  // namespace zavo::cloud
