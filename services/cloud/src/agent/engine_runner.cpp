#include "agent/engine_runner.hpp"

#include <functional>
#include <set>

#include "agent/module_guidance.hpp"
#include "files/scope_store.hpp"
#include "tasks/change_service.hpp"
#include "util/crypto.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

namespace {

// The engine's host interfaces over one run of the runtime.
class ContextHost final : public engine::EventSink,
                          public engine::Staging,
                          public engine::Workspace,
                          public engine::RunControl {
 public:
  ContextHost(RunContext& ctx, ChangeService& changes, ScopeStore& scopes,
              std::function<bool(const std::string&)> runs_commands)
      : ctx_(ctx), changes_(changes), scopes_(scopes), runs_commands_(std::move(runs_commands)) {}

  void emit(json event) override { ctx_.emit(std::move(event)); }
  void add_turn(const std::string& role, const json& parts) override { ctx_.add_turn(role, parts); }
  void update_task(const json& fields) override { ctx_.update_task(fields); }

  engine::Decision submit(const engine::ChangeRequest& c) override {
    const std::string id = ctx_.stage(c);
    if (c.apply_now) {
      // Autonomous mode: applied now through the same path as an approval,
      // so it is recorded and can be reverted.
      try {
        changes_.approve(ctx_.user_id(), id, std::nullopt);
      } catch (const std::exception&) {
        // The decision recorded by the change service reaches the run below.
      }
    }
    return ctx_.wait_decision(id);
  }

  std::string ask(const engine::Question& q) override {
    std::string answer = ctx_.ask(q);
    // The granted folder joins the account's scope, not only this run's.
    if (engine::grants_scope(q, answer)) {
      if (auto scope = scopes_.get(ctx_.user_id())) {
        scope->allowed_paths.push_back(*q.path);
        scopes_.set(ctx_.user_id(), *scope);
      }
    }
    return answer;
  }

  std::optional<std::string> read(const std::string& path) override {
    ProtectionFindings found;
    auto content = ctx_.files()->read_noting(confined(path), found);
    note(path, found);
    return content;
  }

  std::optional<text::Slice> read_slice(const std::string& path, std::uint64_t offset,
                                        std::size_t max_bytes) override {
    ProtectionFindings found;
    auto slice = ctx_.files()->read_slice_noting(confined(path), offset, max_bytes, found);
    note(path, found);
    return slice;
  }

  // What data protection noticed on a read.
  void note(const std::string& path, ProtectionFindings found) {
    if (found.sob_protecao) {
      protected_reads_.insert(path);
    } else {
      protected_reads_.erase(path);
    }
    // Each finding is told once per run, not at every file read.
    found.documento_sensivel = found.documento_sensivel && !told_sensitive_;
    found.ner_indisponivel = found.ner_indisponivel && !told_no_names_;
    if (found.any()) {
      told_sensitive_ = told_sensitive_ || found.documento_sensivel;
      told_no_names_ = told_no_names_ || found.ner_indisponivel;
      ctx_.emit(found.notice_event());
    }
  }

  std::optional<json> read_document(const std::string& path, const json& request) override {
    ProtectionFindings found;
    auto reading = ctx_.files()->read_document(confined(path), request, found);
    note(path, found);
    return reading;
  }

  std::string protect_text(const std::string& path, const std::string& text) override {
    ProtectionFindings found;
    auto masked = ctx_.files()->protect_text(confined(path), text, found);
    return masked ? *masked : text;
  }

  bool under_protection(const std::string& path) override {
    return protected_reads_.count(path) > 0;
  }

  std::vector<engine::FileInfo> list(const std::string& dir) override {
    std::vector<engine::FileInfo> out;
    for (const auto& e : ctx_.files()->list(confined(dir))) {
      out.push_back({e.name, e.path, e.is_dir, e.size});
    }
    return out;
  }

  bool runs_commands() override { return !runs_commands_ || runs_commands_(ctx_.user_id()); }

  engine::ShellResult run_shell(const std::string& script, const std::string& cwd) override {
    auto out = ctx_.files()->run_command(script, confined(cwd));
    return engine::ShellResult{out.exit_code, std::move(out.output)};
  }

  std::vector<std::string> take_messages() override { return ctx_.take_messages(); }
  void checkpoint() override { ctx_.checkpoint(); }
  bool cancelled() const noexcept override { return ctx_.cancelled(); }

 private:
  std::string confined(const std::string& path) {
    return confine_to_scope(scopes_, ctx_.user_id(), path);
  }

  RunContext& ctx_;
  ChangeService& changes_;
  ScopeStore& scopes_;
  std::function<bool(const std::string&)> runs_commands_;
  bool told_sensitive_ = false;
  bool told_no_names_ = false;
  std::set<std::string> protected_reads_;  // read from folders under data protection
};

RunOutcome failed(RunContext& ctx, const std::string& text, const std::string& kind) {
  ctx.add_turn("agent",
               json::array({json{{"type", "model_error"}, {"text", text}, {"error_kind", kind}}}));
  return RunOutcome{task_status::kError,
                    json{{"reason", "backend_error"}, {"error_kind", kind}, {"verb_human", text}}};
}

RunOutcome to_outcome(const engine::RunResult& r) {
  return RunOutcome{r.status, r.detail.is_object() ? r.detail : json::object()};
}

}  // namespace

int setting_int(Database& db, const std::string& user, const char* name, int fallback) {
  auto row = db.query_one("SELECT value FROM user_settings WHERE user_id = ? AND name = ?",
                          {user, std::string(name)});
  if (!row) return fallback;
  try {
    int v = std::stoi(row->text(0));
    return v > 0 ? v : fallback;
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string confine_to_scope(ScopeStore& scopes, const std::string& user, const std::string& path) {
  auto scope = scopes.get(user);
  if (!scope) throw std::runtime_error("nenhuma pasta de trabalho definida");
  // The engine confines paths by their text; on the service's own disk the
  // folder is also checked for links that lead out of it.
  if (scope->root_path.empty() || scope->root_path[0] != '/') return path;
  auto p = paths::confine(path, scope->roots());
  if (!p) throw std::runtime_error("caminho fora da pasta de trabalho: " + path);
  return p->string();
}

std::optional<engine::ModelProfile> profile_from_db(Database& db, const std::string& service_key,
                                                    const std::string& user,
                                                    std::optional<std::string> id) {
  if (!id) {
    auto active = db.query_one(
        "SELECT value FROM user_settings WHERE user_id = ? AND name = 'active_backend'", {user});
    if (!active) return std::nullopt;
    id = active->text(0);
  }
  auto row =
      db.query_one("SELECT fields, api_key_sealed FROM model_profiles WHERE id = ? AND user_id = ?",
                   {*id, user});
  if (!row) return std::nullopt;
  json fields = json::parse(row->text(0), nullptr, false);
  if (!fields.is_object()) return std::nullopt;
  engine::ModelProfile p = engine::ModelProfile::from_json(fields);
  p.id = *id;
  if (!row->is_null(1)) p.api_key = crypto::open(service_key, row->text(1)).value_or("");
  return p;
}

EngineSources sources_from_db(Database& db, std::string service_key) {
  EngineSources s;
  s.profile = [&db, key = std::move(service_key)](const std::string& user) {
    return profile_from_db(db, key, user, std::nullopt);
  };
  s.limits = [&db](const std::string& user) {
    RunLimits l;
    l.max_turns = setting_int(db, user, "max_turns", l.max_turns);
    l.max_task_seconds = setting_int(db, user, "max_task_seconds", l.max_task_seconds);
    return l;
  };
  s.task_extras = [&db](const std::string& user, const std::string& task_id) {
    json out = json::object();
    auto row = db.query_one(
        "SELECT procedure_id, reasoning_override FROM tasks WHERE id = ? AND user_id = ?",
        {task_id, user});
    if (!row) return out;
    if (!row->is_null(0)) {
      if (auto proc = db.query_one("SELECT roteiro_md FROM procedures WHERE id = ? AND user_id = ?",
                                   {row->text(0), user})) {
        out["procedure_script"] = proc->text(0);
      }
    }
    if (!row->is_null(1)) out["reasoning_override"] = row->integer(1) != 0;
    return out;
  };
  return s;
}

EngineRunner::EngineRunner(TaskStore& tasks, ScopeStore& scopes, ChangeService& changes,
                           EngineSources sources, engine::ProviderFactory factory)
    : tasks_(tasks),
      scopes_(scopes),
      changes_(changes),
      sources_(std::move(sources)),
      agent_(std::move(factory)) {}

std::optional<engine::RunSettings> EngineRunner::settings_for(RunContext& ctx,
                                                              RunOutcome& failure) {
  const std::string& user = ctx.user_id();
  TeamStaffing team = sources_.team ? sources_.team(user) : TeamStaffing{};
  if (!team.failure.empty()) {
    failure = failed(ctx, team.failure, "papel_sem_perfil");
    return std::nullopt;
  }
  auto profile = team.lead ? team.lead : sources_.profile ? sources_.profile(user) : std::nullopt;
  if (!profile) {
    failure = failed(ctx,
                     "Nenhum perfil de modelo ativo — adicione e ative um perfil em "
                     "Configurações.",
                     "sem_perfil");
    return std::nullopt;
  }
  auto scope = scopes_.get(user);
  if (!scope && !ctx.scope_root()) {
    failure = failed(ctx, "Escolha uma pasta de trabalho antes de rodar uma tarefa.", "sem_pasta");
    return std::nullopt;
  }
  engine::RunSettings s;
  s.profile = *profile;
  s.critic = std::move(team.critic);
  s.reinforcement = std::move(team.reinforcement);
  s.scope_root = ctx.scope_root().value_or(scope ? scope->root_path : std::string());
  if (scope) {
    s.allowed_paths = scope->allowed_paths;
    if (scope->root_path != s.scope_root) s.allowed_paths.push_back(scope->root_path);
    s.autonomy = scope->autonomy_level;
  }
  if (sources_.metering) s.metering = sources_.metering(user, ctx.task_id());
  if (sources_.vision) s.vision = sources_.vision(user);
  if (team.vision) s.vision.cloud = std::move(team.vision);
  s.transcription = std::move(team.transcription);
  if (sources_.limits) {
    RunLimits l = sources_.limits(user);
    s.max_turns = l.max_turns;
    s.max_task_seconds = l.max_task_seconds;
  }
  if (auto task = tasks_.get(user, ctx.task_id())) {
    if ((*task)["module_id"].is_string()) {
      s.module_guidance = module_guidance((*task)["module_id"].get<std::string>());
    }
    if ((*task)["performance"].is_object()) s.performance = (*task)["performance"];
  }
  if (sources_.task_extras) {
    json extra = sources_.task_extras(user, ctx.task_id());
    if (extra.contains("procedure_script") && extra["procedure_script"].is_string()) {
      s.procedure_script = extra["procedure_script"].get<std::string>();
    }
    if (extra.contains("reasoning_override") && extra["reasoning_override"].is_boolean()) {
      s.reasoning_override = extra["reasoning_override"].get<bool>();
    }
  }
  // Earlier turns are history; the trailing user turns are this run's
  // messages, which arrive through take_messages.
  if (auto chat = tasks_.chat(user, ctx.task_id()); chat && chat->is_array()) {
    std::vector<engine::HistoryTurn> turns;
    for (const auto& t : *chat) {
      std::string text;
      for (const auto& p : t.value("parts", json::array())) {
        const std::string type = p.value("type", "");
        if (type == "text" && p.contains("text") && p["text"].is_string()) {
          text += (text.empty() ? "" : "\n") + p["text"].get<std::string>();
        } else if (type == "tool_call" && p.value("tool_name", "") == "task_complete") {
          const json params = p.value("params", json::object());
          text += (text.empty() ? "" : "\n") + params.value("summary", std::string());
        }
      }
      if (!text.empty()) turns.push_back({t.value("role", "agent"), text});
    }
    if (!ctx.is_audit()) {
      while (!turns.empty() && turns.back().role == "user") turns.pop_back();
    }
    s.history = std::move(turns);
  }
  return s;
}

RunOutcome EngineRunner::run(RunContext& ctx) {
  RunOutcome failure;
  auto settings = settings_for(ctx, failure);
  if (!settings) {
    ctx.take_messages();
    return failure;
  }
  ContextHost host(ctx, changes_, scopes_, sources_.runs_commands);
  engine::RunEnv env{host, host, host, host, std::move(*settings)};
  return to_outcome(agent_.run(env));
}

RunOutcome EngineRunner::audit(RunContext& ctx) {
  RunOutcome failure;
  auto settings = settings_for(ctx, failure);
  if (!settings) return failure;
  ContextHost host(ctx, changes_, scopes_, sources_.runs_commands);
  engine::RunEnv env{host, host, host, host, std::move(*settings)};
  return to_outcome(agent_.audit(env));
}

}  // namespace zavo::cloud
