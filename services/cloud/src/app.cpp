/*
 * Assembles the service: the constructor opens the database, links this instance to others on
 * PostgreSQL, recovers work left by a dead run, registers the routes and finally gives the runtime
 * its runner. Overrides can replace the run sources, the model providers or the whole runner. Many
 * callbacks capture this and reach members directly, so the order in which the links are built
 * matters, and the destructor takes them down in the reverse direction.
 */
#include "app.hpp"

#include "ops/counted_providers.hpp"
#include "ops/ops_routes.hpp"

#include <stdexcept>

#include "accounts/account_export.hpp"
#include "agent/engine_routes.hpp"
#include "agent/features_engine.hpp"
#include "agent/model_probes.hpp"
#include "assistant/assistant_routes.hpp"
#include "channel/channel_route.hpp"
#include "files/file_routes.hpp"
#include "files/write_leftovers.hpp"
#include "ops/counted_providers.hpp"
#include "ops/ops_routes.hpp"
#include "package/package_routes.hpp"
#include "payments/payment_routes.hpp"
#include "protection/name_model_route.hpp"
#include "settings/model_profile_routes.hpp"
#include "settings/settings_routes.hpp"
#include "tasks/task_routes.hpp"
#include "team/team_routes.hpp"
#include "util/crypto.hpp"
#include "vision/vision_routes.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

// An empty URL selects a SQLite file in the data folder. Any other URL has to be PostgreSQL, or
// startup stops with an exception. Migration runs before the database is handed out, so the
// members built on it find the current schema.
std::unique_ptr<Database> open_database(const Config& cfg) {
  std::unique_ptr<Database> db;
  if (cfg.database_url.empty()) {
    db = open_sqlite(cfg.data_dir / "zavo-cloud.db");
  } else if (is_postgres_url(cfg.database_url)) {
    db = open_postgres(cfg.database_url);
    log::info("database", {{"url", redact_database_url(cfg.database_url)}});
  } else {
    throw std::runtime_error("endereço de banco de dados não suportado (use postgresql://…): " +
                             redact_database_url(cfg.database_url));
  }
  migrate(*db);
  return db;
}

// The configured payment provider; the embedded test provider is the only
// one built in.
PaymentProvider& payment_provider(const Config& cfg, TestPaymentProvider& test) {
  // Called while the members are being initialised, so an unknown provider name stops the service
  // from starting.
  if (cfg.pagamentos.provider != test.name()) {
    throw std::runtime_error("unknown payment provider: " + cfg.pagamentos.provider);
  }
  return test;
}

}  // namespace

CloudApp::CloudApp(Config cfg, CloudOverrides overrides)
    : cfg_(std::move(cfg)),
      db_(open_database(cfg_)),
      mailer_(make_mailer(cfg_)),
      package_(*db_, cfg_),
      ledger_(*db_, cfg_.pacote, cfg_.modo_pacote),
      accounts_(*db_, cfg_, *mailer_),
      tasks_(*db_),
      hub_(tasks_),
      scopes_(*db_),
      channel_(cfg_),
      runtime_(tasks_, hub_, channel_, scopes_),
      changes_(*db_, channel_, runtime_),
      versions_(*db_),
      test_payments_(*db_),
      purchases_(*db_, cfg_, ledger_, payment_provider(cfg_, test_payments_)),
      assistant_(cfg_.assistente, assistant_folder(cfg_.data_dir)) {
  // Every model call of this service retries as its configuration says.
  const auto& retry = cfg_.novas_tentativas;
  // The two waits are configured in milliseconds and the total in seconds; swapping the units
  // would change the limit a thousandfold.
  engine::RetryPolicy policy;
  policy.attempts = retry.tentativas;
  policy.first_wait = std::chrono::milliseconds(retry.espera_inicial_ms);
  policy.max_wait = std::chrono::milliseconds(retry.espera_maxima_ms);
  policy.total = std::chrono::seconds(retry.tempo_total_s);
  engine::set_default_retry_policy(policy);
  runtime_.set_staging(&changes_);
  // A fresh id for each start. The runtime, the staged changes, the remote links and the lease all
  // receive this same identity, so they agree on which instance owns a piece of work.
  InstanceIdentity self{crypto::random_id(), std::chrono::milliseconds(cfg_.instance_heartbeat_ms)};
  runtime_.set_instance(self.id);
  changes_.set_instance(self);
  if (db_->engine() == Database::Engine::postgresql) {
    // The remote links come first because the relay's callback uses remote_ without a null check.
    // The opposite direction does check relay_, which is still null while this object is being
    // built.
    remote_ = std::make_unique<RemoteLinks>(
        *db_, self,
        [this](const std::string& topic) {
          if (relay_) relay_->announce(topic);
        },
        [this](const std::string& user_id) { return channel_.local_link(user_id); });
    channel_.set_remote(remote_.get());
    relay_ = open_postgres_relay(cfg_.database_url, [this](const std::string& topic) {
      // A topic that the remote links do not claim as theirs is passed to the hub, which catches
      // up on it.
      if (!remote_->heard(topic)) hub_.catch_up(topic);
    });
    hub_.set_relay(relay_.get());
  }
  // The user id is ignored: a change in one channel wakes all waiting runs and retries the
  // recovery of changes.
  channel_.set_on_change([this](const std::string&) {
    runtime_.wake_all();
    changes_.recover();
  });
  // Busy tasks, half-applied changes and cut writes left behind belong to a
  // run that died with its instance, unless another instance is alive and may
  // own them.
  bool alone = true;
  if (db_->engine() == Database::Engine::postgresql) {
    lease_ = std::make_unique<InstanceLease>(*db_, self, [this, self] {
      runtime_.recover_orphans(self.alive_since_ms());
      changes_.recover();
      remote_->serve_pending();
    });
    // SQLite leaves alone at true, since no lease is taken there. On PostgreSQL the lease decides,
    // and with another instance alive the full recovery below is skipped.
    alone = !lease_->others_alive();
  }
  if (alone) {
    if (std::size_t removed = remove_write_leftovers(*db_, channel_, cfg_.data_dir)) {
      log::info("write_leftovers_removed", {{"count", removed}});
    }
    changes_.recover();
    runtime_.recover();
  } else {
    log::info("recovery_left_to_owner");
  }

  // What the agent's runs read of the account: its profiles and settings,
  // then package mode, team roles and vision routing over them.
  EngineSources sources = overrides.sources ? overrides.sources(*db_, cfg_.service_key)
                                            : sources_from_db(*db_, cfg_.service_key);
  // Applied to overridden sources too, so package mode, team roles and vision routing also cover a
  // replaced base.
  add_feature_sources(sources, *db_, cfg_, package_, ledger_);
  // Commands run only on the user's machine: a folder on the service's own
  // disk is not offered the terminal. Without a link yet, the worker will
  // take them.
  if (!sources.runs_commands) {
    // Set just when the sources bring no rule of their own. A user without a linked channel counts
    // as able to run commands.
    sources.runs_commands = [this](const std::string& user) {
      auto files = channel_.files_for(user);
      return files == nullptr || files->runs_commands();
    };
  }

  add_gauges();
  register_ops_routes(router_, *db_, metrics_, cfg_);
  // Wrapped before its two uses below, the assistant's model routes and the engine runner, so the
  // calls of both reach the metrics. Moving this line after either one would leave that one
  // uncounted.
  overrides.providers = counted_providers(std::move(overrides.providers), metrics_);

  TaskDeps deps{accounts_, tasks_, hub_, runtime_, changes_, scopes_, versions_};
  register_auth_routes(router_, accounts_);
  register_account_export_route(router_, accounts_, *db_, tasks_);
  // The tasks are found through their rows, so this callback can forget runs just while those rows
  // still exist.
  accounts_.on_delete([this](const std::string& user_id) {
    for (const auto& row : db_->query("SELECT id FROM tasks WHERE user_id = ?", {user_id})) {
      runtime_.forget(row.text(0));
    }
  });
  register_task_routes(router_, deps);
  register_change_routes(router_, deps);
  register_file_routes(router_, accounts_, scopes_, channel_);
  register_model_profile_routes(router_, accounts_, *db_, cfg_.service_key, engine_model_probes());
  register_settings_routes(router_, accounts_, *db_, cfg_, package_);
  // Runs cut short by a restart keep the use they recorded.
  ledger_.settle_all();
  register_package_routes(router_, accounts_, package_, ledger_);
  register_payment_routes(router_, accounts_, purchases_, cfg_);
  // The test provider reports a payment by its reference, and purchases_ then updates the matching
  // purchase.
  test_payments_.register_routes(
      router_, [this](const std::string& ref) { purchases_.provider_update(ref); });
  register_team_routes(router_, accounts_, *db_);
  register_vision_routes(router_, accounts_, *db_);
  register_assistant_routes(router_, accounts_, *db_, assistant_);
  register_assistant_model_routes(router_, accounts_, *db_, cfg_, overrides.providers);
  register_name_model_route(router_, cfg_);
  register_channel_route(router_, accounts_, channel_);
  // The analysis answers on the same model as the account's tasks, metered alike.
  register_engine_routes(router_, {accounts_, *db_, scopes_, channel_, cfg_.service_key,
                                   sources.profile, sources.metering});

  // Comes last because sources and the providers are moved into the runner, while the
  // registrations above still read them. With a runner override neither is moved.
  runtime_.set_runner(overrides.runner ? *overrides.runner
                                       : std::make_shared<EngineRunner>(
                                             tasks_, scopes_, changes_, std::move(sources),
                                             std::move(overrides.providers)));
}

void CloudApp::add_gauges() {
  metrics_.add_gauge("zavo_tasks_running", "Task runs and audits on this instance now.", "",
                     [this] { return static_cast<double>(runtime_.running_count()); });
  metrics_.add_gauge("zavo_password_hashes", "Password hashes running and waiting for a slot.",
                     "state=\"running\"", [this] { return accounts_.password_queue().running; });
  // Gauges that share a name differ by their state label; the help text is given with the first
  // one and left empty on the rest.
  metrics_.add_gauge("zavo_password_hashes", "", "state=\"waiting\"",
                     [this] { return accounts_.password_queue().waiting; });
  if (!db_->pool_use()) return;  // SQLite: one file, no pool
  // Makes a reader for one PoolUse field from a pointer to that member. The field is captured by
  // value because the returned lambda outlives this call, and each reading asks the pool again,
  // giving 0 if it has no figures.
  auto pool = [this](std::size_t PoolUse::*field) {
    return [this, field] {
      auto use = db_->pool_use();
      return use ? static_cast<double>((*use).*field) : 0.0;
    };
  };
  metrics_.add_gauge("zavo_db_pool_connections",
                     "Database connections: the pool's size, open, lent out, calls waiting.",
                     "state=\"size\"", pool(&PoolUse::size));
  metrics_.add_gauge("zavo_db_pool_connections", "", "state=\"open\"", pool(&PoolUse::open));
  metrics_.add_gauge("zavo_db_pool_connections", "", "state=\"in_use\"", pool(&PoolUse::in_use));
  metrics_.add_gauge("zavo_db_pool_connections", "", "state=\"waiting\"", pool(&PoolUse::waiting));
}

// Work stops first, then each link goes before what it uses. The lease's callback calls remote_,
// so the lease is dropped early; the relay's callback does too, so relay_ is reset before remote_.
// The hub and the channel hold raw pointers to these objects and are given null before the objects
// are freed.
CloudApp::~CloudApp() {
  runtime_.shutdown();
  lease_.reset();
  hub_.set_relay(nullptr);
  relay_.reset();
  channel_.set_remote(nullptr);
  remote_.reset();
}

}  // namespace zavo::cloud
