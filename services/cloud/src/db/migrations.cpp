#include <array>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/database.hpp"
#include "util/clock.hpp"

namespace zavo::cloud {

namespace {

// Each migration is a list of statements applied in one transaction. Append
// new migrations; never edit one that has shipped.
const std::array<std::vector<std::string_view>, 10> kMigrations = {{
    {
        R"(CREATE TABLE users (
             id TEXT PRIMARY KEY,
             email TEXT NOT NULL UNIQUE,
             password_hash TEXT,
             display_name TEXT,
             documento TEXT,
             termos_versao TEXT,
             google_sub TEXT,
             created_at TEXT NOT NULL))",
        R"(CREATE TABLE sessions (
             token_hash TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             created_at TEXT NOT NULL,
             expires_at INTEGER NOT NULL))",
        "CREATE INDEX sessions_user ON sessions(user_id)",
        R"(CREATE TABLE reset_codes (
             user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
             code_hash TEXT NOT NULL,
             expires_at INTEGER NOT NULL,
             attempts INTEGER NOT NULL))",
        R"(CREATE TABLE tasks (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             status TEXT NOT NULL,
             description TEXT NOT NULL,
             scope_root_path TEXT,
             parent_task_id TEXT,
             role_id TEXT,
             module_id TEXT,
             procedure_id TEXT,
             reasoning_override INTEGER,
             verdict TEXT,
             criticidade TEXT,
             performance TEXT NOT NULL,
             wall_clock_seconds INTEGER NOT NULL,
             creditos_consumidos INTEGER NOT NULL,
             created_at TEXT NOT NULL,
             updated_at TEXT NOT NULL))",
        "CREATE INDEX tasks_user ON tasks(user_id, created_at)",
        R"(CREATE TABLE task_events (
             task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
             seq INTEGER NOT NULL,
             body TEXT NOT NULL,
             final INTEGER NOT NULL,
             PRIMARY KEY (task_id, seq)))",
        R"(CREATE TABLE chat_turns (
             id TEXT PRIMARY KEY,
             task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
             position INTEGER NOT NULL,
             role TEXT NOT NULL,
             parts TEXT NOT NULL,
             search_text TEXT NOT NULL,
             created_at TEXT NOT NULL))",
        "CREATE INDEX chat_turns_task ON chat_turns(task_id, position)",
        R"(CREATE TABLE staged_changes (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             task_id TEXT REFERENCES tasks(id) ON DELETE CASCADE,
             type TEXT NOT NULL,
             tool_name TEXT NOT NULL,
             status TEXT NOT NULL,
             detail TEXT NOT NULL,
             path TEXT,
             before_exists INTEGER NOT NULL,
             before_content BLOB,
             after_content BLOB,
             created_at TEXT NOT NULL,
             updated_at TEXT NOT NULL))",
        "CREATE INDEX staged_user ON staged_changes(user_id, created_at)",
        R"(CREATE TABLE scopes (
             user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
             root_path TEXT NOT NULL,
             allowed_paths TEXT NOT NULL,
             autonomy_level TEXT NOT NULL))",
        R"(CREATE TABLE model_profiles (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             fields TEXT NOT NULL,
             api_key_sealed TEXT,
             created_at TEXT NOT NULL))",
        R"(CREATE TABLE procedures (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             name TEXT NOT NULL,
             roteiro_md TEXT NOT NULL,
             created_at TEXT NOT NULL,
             updated_at TEXT NOT NULL))",
        R"(CREATE TABLE user_settings (
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             name TEXT NOT NULL,
             value TEXT NOT NULL,
             PRIMARY KEY (user_id, name)))",
    },
    {
        // The analysis conversations: the current one (is_current = 1) and
        // the history. `mensagens` is a JSON list of {role, content, imagens?}.
        R"(CREATE TABLE analyses (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             titulo TEXT NOT NULL,
             inicio TEXT NOT NULL,
             updated_at TEXT NOT NULL,
             mensagens TEXT NOT NULL,
             creditos INTEGER NOT NULL,
             is_current INTEGER NOT NULL))",
        "CREATE INDEX analyses_user ON analyses(user_id, is_current)",
    },
    {
        // The credit ledger. Grants (compra, boas_vindas) are lots that expire
        // at `vence_em`; `restante` is what is left of a lot after use. A run's
        // use is one `uso` entry that grows while the run works (`em_curso`).
        // `ref` makes each grant happen once (a payment, the welcome credits).
        R"(CREATE TABLE credit_entries (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             tipo TEXT NOT NULL,
             creditos INTEGER NOT NULL,
             ref TEXT NOT NULL,
             task_id TEXT,
             restante INTEGER NOT NULL,
             vence_em TEXT,
             em_curso INTEGER NOT NULL,
             created_at TEXT NOT NULL,
             UNIQUE (user_id, ref)))",
        "CREATE INDEX credit_entries_user ON credit_entries(user_id, created_at)",
        R"(CREATE TABLE purchases (
             id TEXT PRIMARY KEY,
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             pacote TEXT NOT NULL,
             creditos INTEGER NOT NULL,
             valor_centavos INTEGER NOT NULL,
             forma TEXT NOT NULL,
             status TEXT NOT NULL,
             provedor TEXT NOT NULL,
             provedor_ref TEXT NOT NULL,
             created_at TEXT NOT NULL,
             updated_at TEXT NOT NULL))",
        "CREATE INDEX purchases_user ON purchases(user_id, created_at)",
        // The local test payment provider's own records.
        R"(CREATE TABLE test_payments (
             ref TEXT PRIMARY KEY,
             secret_hash TEXT NOT NULL,
             status TEXT NOT NULL,
             valor_centavos INTEGER NOT NULL,
             descricao TEXT NOT NULL,
             created_at TEXT NOT NULL))",
        R"(CREATE TABLE team_assignments (
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             role_id TEXT NOT NULL,
             model_profile_id TEXT NOT NULL,
             PRIMARY KEY (user_id, role_id)))",
    },
    {
        // Why the agent rated the result's risk as it did.
        "ALTER TABLE tasks ADD COLUMN criticidade_motivo TEXT",
    },
    {
        // Sign-in, registration and recovery attempts, counted where every
        // instance sees them. `key_hash` is the SHA-256 of the address or
        // e-mail; rows older than their scope's window are removed as it counts.
        R"(CREATE TABLE auth_attempts (
             id TEXT PRIMARY KEY,
             scope TEXT NOT NULL,
             key_hash TEXT NOT NULL,
             at_ms INTEGER NOT NULL))",
        "CREATE INDEX auth_attempts_key ON auth_attempts(scope, key_hash, at_ms)",
    },
    {
        // The instances sharing this database, each renewing its heartbeat.
        R"(CREATE TABLE service_instances (
             id TEXT PRIMARY KEY,
             heartbeat_ms INTEGER NOT NULL))",
    },
    {
        // Which instance runs each task, so that the others end the run of
        // an instance that died; which instance is applying or undoing a
        // change, so that only a dead instance's half-done one is settled.
        R"(CREATE TABLE task_runs (
             task_id TEXT PRIMARY KEY REFERENCES tasks(id) ON DELETE CASCADE,
             instance_id TEXT NOT NULL))",
        "ALTER TABLE staged_changes ADD COLUMN held_by TEXT",
        // The instance each user's worker is linked to, and the requests
        // other instances hand it for that worker, with their answers.
        R"(CREATE TABLE worker_links (
             user_id TEXT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
             instance_id TEXT NOT NULL))",
        R"(CREATE TABLE channel_calls (
             id TEXT PRIMARY KEY,
             instance_id TEXT NOT NULL,
             user_id TEXT NOT NULL,
             request TEXT NOT NULL,
             timeout_ms INTEGER NOT NULL,
             taken INTEGER NOT NULL,
             answer TEXT,
             created_ms INTEGER NOT NULL))",
    },
    {
        // A pause or resume asked on an instance other than the one running
        // the task: the run reads it at its safe points.
        "ALTER TABLE task_runs ADD COLUMN pause_requested INTEGER NOT NULL DEFAULT 0",
    },
    {
        // Each task's last event number, so instances sharing the database
        // number its events under the row's lock.
        "ALTER TABLE tasks ADD COLUMN last_event_seq INTEGER NOT NULL DEFAULT 0",
        "UPDATE tasks SET last_event_seq = COALESCE((SELECT MAX(seq) FROM task_events WHERE "
        "task_events.task_id = tasks.id), 0)",
    },
    {
        // A counter per account and polled list, raised by the triggers of
        // list_version_triggers on every write that changes what the list
        // shows, so a poll can tell "unchanged" without building the list.
        // `nonce` is drawn when the row is made, so a restored database never
        // hands out the tag of a list it no longer has.
        R"(CREATE TABLE list_versions (
             user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
             list_name TEXT NOT NULL,
             version INTEGER NOT NULL,
             nonce TEXT NOT NULL,
             PRIMARY KEY (user_id, list_name)))",
    },
}};

// The columns of a task that the task list shows; last_event_seq, raised by
// every event, and the credit and clock figures are not among them.
constexpr std::string_view kListedTaskColumns =
    "status, description, scope_root_path, parent_task_id, role_id, module_id, verdict, "
    "criticidade, criticidade_motivo, performance, created_at, updated_at";

// Triggers are the one statement the engines cannot share: SQLite's body is
// inline, PostgreSQL's a function.
std::vector<std::string> list_version_triggers(Database::Engine engine) {
  const std::string cols(kListedTaskColumns);
  auto bump = [](const char* row, const char* list) {
    return std::string("UPDATE list_versions SET version = version + 1 WHERE user_id = ") + row +
           ".user_id AND list_name = '" + list + "';";
  };
  if (engine == Database::Engine::sqlite) {
    std::vector<std::string> out;
    for (const auto& [table, list, update_of] :
         {std::tuple<std::string, std::string, std::string>{"tasks", "tasks", " OF " + cols},
          {"staged_changes", "staged", ""}}) {
      out.push_back("CREATE TRIGGER " + table + "_list_insert AFTER INSERT ON " + table +
                    " BEGIN " + bump("NEW", list.c_str()) + " END");
      out.push_back("CREATE TRIGGER " + table + "_list_update AFTER UPDATE" + update_of + " ON " +
                    table + " BEGIN " + bump("NEW", list.c_str()) + " END");
      out.push_back("CREATE TRIGGER " + table + "_list_delete AFTER DELETE ON " + table +
                    " BEGIN " + bump("OLD", list.c_str()) + " END");
    }
    return out;
  }
  return {
      "CREATE OR REPLACE FUNCTION bump_list_version() RETURNS trigger LANGUAGE plpgsql AS $$ "
      "BEGIN IF TG_OP = 'DELETE' THEN UPDATE list_versions SET version = version + 1 WHERE "
      "user_id = OLD.user_id AND list_name = TG_ARGV[0]; ELSE UPDATE list_versions SET version "
      "= version + 1 WHERE user_id = NEW.user_id AND list_name = TG_ARGV[0]; END IF; RETURN "
      "NULL; END $$",
      "CREATE TRIGGER tasks_list_change AFTER INSERT OR DELETE OR UPDATE OF " + cols +
          " ON tasks FOR EACH ROW EXECUTE FUNCTION bump_list_version('tasks')",
      "CREATE TRIGGER staged_changes_list_change AFTER INSERT OR DELETE OR UPDATE ON "
      "staged_changes FOR EACH ROW EXECUTE FUNCTION bump_list_version('staged')",
  };
}

// Statements of a migration that differ between the engines, run after its
// shared ones.
std::vector<std::string> engine_statements(std::int64_t version, Database::Engine engine) {
  if (version == 10) return list_version_triggers(engine);
  return {};
}

// The one place where the engines' SQL differs: PostgreSQL's INTEGER is 32
// bits and it has no BLOB, so the schema's types are widened to what SQLite
// stores under those names.
std::string for_engine(Database::Engine engine, std::string_view sql) {
  if (engine == Database::Engine::sqlite) return std::string(sql);
  static const std::regex integer(R"(\bINTEGER\b)");
  static const std::regex blob(R"(\bBLOB\b)");
  std::string out = std::regex_replace(std::string(sql), integer, "BIGINT");
  return std::regex_replace(out, blob, "BYTEA");
}

void apply_all(Database& db) {
  db.execute(
      for_engine(db.engine(),
                 "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, "
                 "applied_at TEXT NOT NULL)"));
  for (std::size_t i = 0; i < kMigrations.size(); ++i) {
    auto version = static_cast<std::int64_t>(i + 1);
    db.transaction([&] {
      if (db.query_one("SELECT version FROM schema_migrations WHERE version = ?", {version}))
        return;
      for (std::string_view sql : kMigrations[i]) db.execute(for_engine(db.engine(), sql));
      for (const std::string& sql : engine_statements(version, db.engine())) db.execute(sql);
      db.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
                 {version, now_iso()});
    });
  }
}

}  // namespace

std::int64_t schema_version() { return static_cast<std::int64_t>(kMigrations.size()); }

void migrate(Database& db) {
  if (db.engine() == Database::Engine::sqlite) {
    apply_all(db);
    return;
  }
  // Instances starting together: the first applies the migrations under
  // the transaction's advisory lock, the others then find them applied.
  db.transaction([&] { apply_all(db); });
}

}  // namespace zavo::cloud
