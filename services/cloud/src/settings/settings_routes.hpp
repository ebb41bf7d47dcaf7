#pragma once

#include "accounts/accounts.hpp"
#include "config.hpp"
#include "db/database.hpp"
#include "package/package_service.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// Model profiles (keys sealed at rest), the active profile and the status the
// interface derives from it, saved procedures and the tool catalogue.
void register_settings_routes(http::Router& router, AccountService& accounts, Database& db,
                              const Config& cfg, PackageService& package);

}  // namespace zavo::cloud
