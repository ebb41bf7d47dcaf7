#pragma once

#include "accounts/accounts.hpp"
#include "config.hpp"
#include "credits/ledger.hpp"
#include "db/database.hpp"
#include "package/package_service.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// Package mode and credits, purchases, the agent team's staffing, vision
// routing and the set-up assistant's installation. The services behind these
// routes live as long as the router holds the routes.
void register_feature_routes(http::Router& router, AccountService& accounts, Database& db,
                             const Config& cfg, PackageService& package, CreditLedger& ledger);

}  // namespace zavo::cloud
