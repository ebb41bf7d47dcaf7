// The analysis conversation, which calls the agent engine directly (answered
// as a stream of JSON lines).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "accounts/accounts.hpp"
#include "db/database.hpp"
#include "files/scope_store.hpp"
#include "tasks/runtime.hpp"
#include "util/json.hpp"
#include "zavo/engine/host.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

struct EngineRouteDeps {
  AccountService& accounts;
  Database& db;
  ScopeStore& scopes;
  FileRouter& files;
  std::string service_key;
  // The model the analysis answers with and the meter of its use; without
  // them, the account's active profile, unmetered.
  std::function<std::optional<engine::ModelProfile>(const std::string& user)> profile = {};
  std::function<std::shared_ptr<engine::Metering>(const std::string& user,
                                                  const std::string& task_id)>
      metering = {};
};

void register_engine_routes(http::Router& router, const EngineRouteDeps& deps);

}  // namespace zavo::cloud
