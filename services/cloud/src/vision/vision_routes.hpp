#pragma once

#include "accounts/accounts.hpp"
#include "api/api.hpp"
#include "db/database.hpp"

namespace zavo::cloud {

// `vision-routing` (mode and cloud profile) and `vision-routing/local`.
void register_vision_routes(Router& router, AccountService& accounts, Database& db);

}  // namespace zavo::cloud
