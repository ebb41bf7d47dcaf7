#pragma once

#include "accounts/accounts.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "package/package_service.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The status the interface derives from the active model profile, saved
// procedures and the tool catalogue.
void register_settings_routes(http::Router& router, AccountService& accounts, Database& db,
                              const Config& cfg, PackageService& package);

}  // namespace zavo::cloud
