// The engine's side of package mode, team staffing, vision routing and the
// set-up assistant: run sources that follow the account's package mode, team
// roles and vision routing, and the assistant's routes that call a model.
#pragma once

#include <string>

#include "accounts/accounts.hpp"
#include "agent/engine_runner.hpp"
#include "config.hpp"
#include "credits/ledger.hpp"
#include "db/database.hpp"
#include "package/package_service.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// Adds to `sources` package mode (the service's models, every run metered),
// the account's team roles and its vision routing.
void add_feature_sources(EngineSources& sources, Database& db, const Config& cfg,
                         PackageService& package, CreditLedger& ledger);

// `assistant/configurar` (tests a profile, then saves and activates it) and
// `assistant/message` (asks the local assistant model through `factory`,
// the engine's providers when empty).
void register_assistant_model_routes(http::Router& router, AccountService& accounts, Database& db,
                                     const Config& cfg,
                                     const engine::ProviderFactory& factory = {});

}  // namespace zavo::cloud
