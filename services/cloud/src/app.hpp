#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "accounts/accounts.hpp"
#include "accounts/mailer.hpp"
#include "agent/engine_runner.hpp"
#include "assistant/assistant_setup.hpp"
#include "channel/channel_hub.hpp"
#include "channel/remote_links.hpp"
#include "config.hpp"
#include "credits/ledger.hpp"
#include "db/database.hpp"
#include "db/instance_lease.hpp"
#include "files/scope_store.hpp"
#include "ops/metrics.hpp"
#include "package/package_service.hpp"
#include "payments/purchase_service.hpp"
#include "payments/test_provider.hpp"
#include "tasks/change_service.hpp"
#include "tasks/event_hub.hpp"
#include "tasks/list_versions.hpp"
#include "tasks/task_runtime.hpp"
#include "tasks/task_store.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// What a test or benchmark puts in place of the service's own parts; every
// part left empty is the service's.
struct CloudOverrides {
  // Runs the tasks instead of the agent engine; a null runner leaves the
  // service without an agent.
  std::optional<std::shared_ptr<TaskRunner>> runner;
  // What a run reads before package mode, team roles and vision routing are
  // added; the service reads the account's tables.
  std::function<EngineSources(Database& db, const std::string& service_key)> sources;
  // How runs and the local assistant reach a model.
  engine::ProviderFactory providers;
};

// The whole service without its transport: every part created once, every
// route group registered, in one place.
class CloudApp {
 public:
  explicit CloudApp(Config cfg, CloudOverrides overrides = {});
  ~CloudApp();
  CloudApp(const CloudApp&) = delete;
  CloudApp& operator=(const CloudApp&) = delete;

  // The parts tests and benchmarks look into.
  const Config& config() const { return cfg_; }
  ChannelHub& channel() { return channel_; }
  TaskRuntime& runtime() { return runtime_; }
  TaskStore& tasks() { return tasks_; }
  ScopeStore& scopes() { return scopes_; }
  Database& database() { return *db_; }
  Metrics& metrics() { return metrics_; }
  // Every route of the service, for the server to dispatch to.
  http::Router& router() { return router_; }

 private:
  void add_gauges();

  Config cfg_;
  Metrics metrics_;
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
  ListVersions versions_;
  TestPaymentProvider test_payments_;
  PurchaseService purchases_;
  AssistantSetup assistant_;
  // Worker links held by other instances, when the database is shared.
  std::unique_ptr<RemoteLinks> remote_;
  // Other instances' events, when the database is shared (PostgreSQL).
  std::unique_ptr<EventRelay> relay_;
  std::unique_ptr<InstanceLease> lease_;
  http::Router router_;
};

}  // namespace zavo::cloud
