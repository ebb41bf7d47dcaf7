#pragma once

#include <memory>

#include "accounts/accounts.hpp"
#include "accounts/mailer.hpp"
#include "channel/channel_hub.hpp"
#include "channel/remote_links.hpp"
#include "config.hpp"
#include "credits/ledger.hpp"
#include "db/database.hpp"
#include "db/instance_lease.hpp"
#include "files/scope_store.hpp"
#include "package/package_service.hpp"
#include "tasks/change_service.hpp"
#include "tasks/event_hub.hpp"
#include "tasks/runtime.hpp"
#include "tasks/task_store.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// The whole service without its transport: storage, modules and routes.
class CloudApp {
 public:
  explicit CloudApp(Config cfg);
  ~CloudApp();
  CloudApp(const CloudApp&) = delete;
  CloudApp& operator=(const CloudApp&) = delete;

  const Config& config() const { return cfg_; }
  AccountService& accounts() { return accounts_; }
  ChannelHub& channel() { return channel_; }
  TaskRuntime& runtime() { return runtime_; }
  ChangeService& changes() { return changes_; }
  TaskStore& tasks() { return tasks_; }
  ScopeStore& scopes() { return scopes_; }
  Database& database() { return *db_; }
  PackageService& package() { return package_; }
  CreditLedger& ledger() { return ledger_; }
  // For route groups that live outside the core (the agent engine's); add
  // them before the server starts.
  http::Router& router() { return router_; }

 private:
  Config cfg_;
  std::unique_ptr<Database> db_;
  std::unique_ptr<Mailer> mailer_;
  PackageService package_;
  CreditLedger ledger_;
  AccountService accounts_;
  TaskStore tasks_;
  EventHub hub_;
  ScopeStore scopes_;
  ChannelHub channel_;
  TaskRuntime runtime_;
  ChangeService changes_;
  // Worker links held by other instances, when the database is shared.
  std::unique_ptr<RemoteLinks> remote_;
  // Other instances' events, when the database is shared (PostgreSQL).
  std::unique_ptr<EventRelay> relay_;
  std::unique_ptr<InstanceLease> lease_;
  http::Router router_;
};

}  // namespace zavo::cloud
