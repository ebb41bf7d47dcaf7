#include "agent/features_engine.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "agent/team_staffing.hpp"
#include "assistant/assistant_routes.hpp"
#include "assistant/assistant_setup.hpp"
#include "credits/ledger.hpp"
#include "credits/run_meter.hpp"
#include "package/package_service.hpp"
#include "settings/profile_fields.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "util/user_settings.hpp"
#include "vision/vision_routing.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

class MeterForEngine final : public engine::Metering {
 public:
  MeterForEngine(CreditLedger& ledger, const std::string& user, const std::string& task_id,
                 const PackageModel& prices, std::int64_t budget)
      : meter_(ledger, user, task_id, prices, budget) {}

  void record(const engine::Usage& usage) override {
    meter_.record(usage.input_tokens, usage.output_tokens);
  }
  [[nodiscard]] long long budget() const override { return meter_.budget(); }
  bool budget_reached() override { return meter_.budget_reached(); }
  bool balance_exhausted() override { return meter_.balance_exhausted(); }
  void extend_budget() override { meter_.extend_budget(); }
  [[nodiscard]] long long used() const override { return meter_.used(); }

 private:
  RunMeter meter_;
};

engine::ModelProfile profile_from_body(const json& body) {
  engine::ModelProfile p;
  p.wire_format = checked_wire_format(body);
  p.base_url = trim(http::require_string(body, "base_url", "URL do endpoint"));
  check_base_url(p.base_url, true);
  p.model = trim(http::require_string(body, "model", "modelo"));
  if (p.model.empty()) throw http::HttpError(400, "Informe o modelo.");
  p.api_key = trim(http::optional_string(body, "api_key").value_or(""));
  p.label = trim(http::optional_string(body, "label").value_or(""));
  if (p.label.empty()) p.label = p.model;
  if (p.label.size() > 200) throw http::HttpError(400, "O nome do perfil é longo demais.");
  return p;
}

// Saves a tested profile and makes it the active one.
void save_and_activate(Database& db, const std::string& service_key, const std::string& user,
                       const engine::ModelProfile& p) {
  json fields{{"label", p.label},
              {"wire_format", p.wire_format},
              {"base_url", p.base_url},
              {"model", p.model},
              {"supports_vision", false},
              {"supports_web_search", false},
              {"supports_prompt_cache", false},
              {"is_local_assistant", false},
              {"reasoning_enabled", nullptr},
              {"reasoning_budget_tokens", nullptr},
              {"context_window_tokens", nullptr}};
  Value sealed = p.api_key.empty() ? Value(nullptr) : Value(crypto::seal(service_key, p.api_key));
  const std::string id = crypto::random_id();
  db.transaction([&] {
    db.execute(
        "INSERT INTO model_profiles (id, user_id, fields, api_key_sealed, created_at) VALUES (?, "
        "?, ?, ?, ?)",
        {id, user, fields.dump(), sealed, now_iso()});
    put_user_setting(db, user, "active_backend", id);
  });
}

const char* const kAssistantPrompt =
    "Você é o Assistente de Setup do Zavo, um modelo pequeno que roda no computador do usuário. "
    "Ajude a configurar o Zavo: perfis de modelo (Anthropic, OpenAI e compatíveis, Ollama), "
    "chaves de API, a pasta de trabalho, a proteção de dados e o roteamento de imagens. "
    "Responda em português do Brasil, em poucas frases, com passos concretos. Nunca peça que o "
    "usuário cole uma chave de API na conversa.";

}  // namespace

void register_assistant_model_routes(http::Router& r, AccountService& accounts, Database& db,
                                     const Config& cfg, const engine::ProviderFactory& factory) {
  const std::string service_key = cfg.service_key;
  r.add("POST", "/api/assistant/configurar",
        [&accounts, &db, service_key](const http::Request& req) {
          auto u = accounts.require_user(req);
          engine::ModelProfile p = profile_from_body(http::parse_json_object(req));
          json teste = engine::test_profile(p);
          if (!teste.value("ok", false)) {
            return http::json_response(json{{"ok", false}, {"teste", teste}});
          }
          save_and_activate(db, service_key, u.id, p);
          return http::json_response(json{{"ok", true}, {"teste", teste}, {"label", p.label}});
        });

  const AssistantSettings& settings = cfg.assistente;
  const std::filesystem::path folder = assistant_folder(cfg.data_dir);
  r.add(
      "POST", "/api/assistant/message",
      [&accounts, &db, &settings, folder, factory](const http::Request& req) {
        auto u = accounts.require_user(req);
        json body = http::parse_json_object(req);
        const std::string text = trim(http::require_string(body, "text", "mensagem"));
        if (text.empty()) throw http::HttpError(400, "Escreva uma pergunta.");
        if (text.size() > 8000) throw http::HttpError(413, "A pergunta é longa demais.");
        if (!assistant_enabled(db, u.id)) {
          return http::json_response(json{{"error", "O assistente está desligado."}});
        }
        if (!AssistantSetup::installed(settings, folder)) {
          return http::json_response(
              json{{"error", "O assistente local ainda não está instalado neste computador."}});
        }
        engine::ModelProfile p;
        p.wire_format = "ollama";
        p.base_url = settings.base_url;
        p.model = settings.model;
        engine::ChatRequest chat;
        chat.max_tokens = 800;
        chat.messages.push_back(engine::Message::system(kAssistantPrompt));
        chat.messages.push_back(engine::Message::user(text));
        try {
          auto provider = factory ? factory(p) : engine::make_provider(p);
          engine::ChatResult answer = provider->chat(chat, engine::StreamHandler{}, {});
          if (answer.text.empty()) {
            return http::json_response(json{{"error", "O assistente local respondeu sem texto."}});
          }
          return http::json_response(json{{"reply", answer.text}});
        } catch (const std::exception& e) {
          return http::json_response(
              json{{"error", std::string("O assistente local não respondeu: ") + e.what()}});
        }
      });
}

void add_feature_sources(EngineSources& sources, Database& db, const Config& cfg,
                         PackageService& package_service, CreditLedger& credit_ledger) {
  // Package mode: the service's model for the account's working mode, and
  // every run metered.
  PackageService* package = &package_service;
  CreditLedger* ledger = &credit_ledger;
  const std::string& service_key = cfg.service_key;
  auto own = sources.profile;
  sources.profile = [own, package](const std::string& user) -> std::optional<engine::ModelProfile> {
    if (const PackageModel* m = package->model_for(user)) {
      engine::ModelProfile p = engine::ModelProfile::from_json(m->profile);
      p.id = "pacote";
      return p;
    }
    return own ? own(user) : std::nullopt;
  };
  const std::int64_t budget = cfg.pacote.task_budget;
  sources.metering = [package, ledger, budget](
                         const std::string& user,
                         const std::string& task_id) -> std::shared_ptr<engine::Metering> {
    const PackageModel* m = package->model_for(user);
    if (m == nullptr) return nullptr;
    return std::make_shared<MeterForEngine>(*ledger, user, task_id, *m, budget);
  };

  // The team's roles staff a run from the account's own profiles; package
  // mode's model does every job itself.
  sources.team = [&db, service_key, package](const std::string& user) {
    return package->model_for(user) != nullptr ? TeamStaffing{} : staff_team(db, service_key, user);
  };
  const VisionSettings& defaults = cfg.visao;
  sources.vision = [&db, &defaults, service_key](const std::string& user) {
    VisionChoice v = load_vision_choice(db, user);
    engine::VisionRoute route;
    route.mode = v.mode;
    engine::ModelProfile local;
    local.id = "visao-local";
    local.label = "Visão local";
    local.wire_format = "ollama";
    local.base_url = v.base_url_or(defaults);
    local.model = v.model_or(defaults);
    route.local = local;
    if (v.cloud_profile_id) {
      route.cloud = profile_from_db(db, service_key, user, v.cloud_profile_id);
    }
    return route;
  };
}

}  // namespace zavo::cloud
