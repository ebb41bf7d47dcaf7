#pragma once

#include "accounts/accounts.hpp"
#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// `vision-routing` (mode and cloud profile) and `vision-routing/local`.
void register_vision_routes(http::Router& router, AccountService& accounts, Database& db);

}  // namespace zavo::cloud
