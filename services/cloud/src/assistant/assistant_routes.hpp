#pragma once

#include "accounts/accounts.hpp"
#include "assistant/assistant_setup.hpp"
#include "db/database.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The set-up assistant's switch, its installation and the machine's figures.
// The routes that call a model (`configurar`, `message`) belong to the agent
// engine's side.
void register_assistant_routes(http::Router& router, AccountService& accounts, Database& db,
                               AssistantSetup& setup);

// Whether the account has the assistant switched on (the default).
bool assistant_enabled(Database& db, const std::string& user);

}  // namespace zavo::cloud
