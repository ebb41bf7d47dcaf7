#pragma once

#include "accounts/accounts.hpp"
#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The agent team's roles, the account's assignments of model profiles to
// them, the scale (lead alone or with reinforcement) and the hardware it
// depends on.
void register_team_routes(http::Router& router, AccountService& accounts, Database& db);

}  // namespace zavo::cloud
