// Routes that call the agent engine directly: model discovery and profile
// tests, and the analysis conversation (answered as a stream of JSON lines).
#pragma once

#include <string>

#include "accounts/accounts.hpp"
#include "api/api.hpp"
#include "db/database.hpp"
#include "files/scope_store.hpp"
#include "tasks/runtime.hpp"

namespace zavo::cloud {

struct EngineRouteDeps {
  AccountService& accounts;
  Database& db;
  ScopeStore& scopes;
  FileRouter& files;
  std::string service_key;
};

void register_engine_routes(Router& router, const EngineRouteDeps& deps);

}  // namespace zavo::cloud
