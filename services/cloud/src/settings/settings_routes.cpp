#include "settings/settings_routes.hpp"

#include <algorithm>
#include <array>

#include "package/package_service.hpp"
#include "settings/profile_fields.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

struct Ctx {
  AccountService& accounts;
  Database& db;
  const Config& cfg;
  PackageService& package;
};

std::optional<std::string> active_profile(Database& db, const std::string& user_id) {
  auto row = db.query_one(
      "SELECT value FROM user_settings WHERE user_id = ? AND name = 'active_backend'", {user_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

json optional_int(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return nullptr;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0) {
    throw http::HttpError(400, std::string("Campo inválido: ") + key + ".");
  }
  return *it;
}

// The stored fields of a profile, checked; the key is handled apart.
json profile_fields(const json& body) {
  json f;
  f["label"] = trim(http::require_string(body, "label", "nome do perfil"));
  if (f["label"].get<std::string>().empty()) throw http::HttpError(400, "Dê um nome ao perfil.");
  f["wire_format"] = checked_wire_format(body);
  f["base_url"] = trim(http::optional_string(body, "base_url").value_or(""));
  check_base_url(f["base_url"], false);
  f["model"] = trim(http::require_string(body, "model", "modelo"));
  for (const char* key :
       {"supports_vision", "supports_web_search", "supports_prompt_cache", "is_local_assistant"}) {
    f[key] = http::optional_bool(body, key).value_or(false);
  }
  auto reasoning = http::optional_bool(body, "reasoning_enabled");
  f["reasoning_enabled"] = reasoning ? json(*reasoning) : json(nullptr);
  f["reasoning_budget_tokens"] = optional_int(body, "reasoning_budget_tokens");
  f["context_window_tokens"] = optional_int(body, "context_window_tokens");
  return f;
}

json profile_json(const Row& r) {
  json f = json::parse(r.text(1), nullptr, false);
  if (!f.is_object()) f = json::object();
  f["id"] = r.text(0);
  f["has_api_key"] = !r.is_null(2);
  return f;
}

void require_profile(Ctx& c, const std::string& user_id, const std::string& id) {
  if (!c.db.query_one("SELECT id FROM model_profiles WHERE id = ? AND user_id = ?",
                      {id, user_id})) {
    throw http::HttpError(404, "Perfil de modelo não encontrado.");
  }
}

std::pair<std::string, std::string> procedure_fields(const json& body) {
  std::string name = trim(http::require_string(body, "name", "nome do procedimento"));
  if (name.empty()) throw http::HttpError(400, "Dê um nome ao procedimento.");
  if (name.size() > 200) throw http::HttpError(400, "O nome é longo demais.");
  std::string roteiro = http::require_string(body, "roteiro_md", "roteiro");
  if (roteiro.size() > std::size_t{1024} * 1024)
    throw http::HttpError(413, "O roteiro é longo demais.");
  return {name, roteiro};
}

json tool_catalogue() {
  static const std::array<std::pair<const char*, const char*>, 12> tools{{
      {"read_file", "Lê um arquivo da pasta de trabalho"},
      {"list_dir", "Lista uma pasta"},
      {"search_files", "Procura texto nos arquivos"},
      {"write_file", "Propõe criar ou substituir um arquivo"},
      {"edit_file", "Propõe editar um trecho de um arquivo"},
      {"delete_file", "Propõe apagar um arquivo"},
      {"docx_generate", "Propõe gerar um documento do Word"},
      {"xlsx_generate", "Propõe gerar uma planilha"},
      {"shell_execute", "Executa um comando no terminal, com confirmação"},
      {"ask_user", "Faz uma pergunta ao usuário"},
      {"request_scope_expansion", "Pede acesso a outra pasta"},
      {"propose_plan", "Propõe um plano para aprovação"},
  }};
  json out = json::array();
  for (const auto& [name, desc] : tools) out.push_back(json{{"name", name}, {"descricao", desc}});
  return out;
}

}  // namespace

void register_settings_routes(http::Router& r, AccountService& accounts, Database& db,
                              const Config& cfg, PackageService& package) {
  auto c = std::make_shared<Ctx>(Ctx{accounts, db, cfg, package});

  r.add("GET", "/api/model-profiles", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json out = json::array();
    for (const auto& row : c->db.query(
             "SELECT id, fields, api_key_sealed FROM model_profiles WHERE user_id = ? ORDER BY "
             "created_at",
             {u.id})) {
      out.push_back(profile_json(row));
    }
    return http::json_response(out);
  });

  r.add("POST", "/api/model-profiles", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json body = http::parse_json_object(req);
    json fields = profile_fields(body);
    auto key = http::optional_string(body, "api_key");
    Value sealed =
        key && !key->empty() ? Value(crypto::seal(c->cfg.service_key, *key)) : Value(nullptr);
    std::string id = crypto::random_id();
    c->db.execute(
        "INSERT INTO model_profiles (id, user_id, fields, api_key_sealed, created_at) VALUES (?, "
        "?, "
        "?, ?, ?)",
        {id, u.id, fields.dump(), sealed, now_iso()});
    return http::json_response(json{{"id", id}});
  });

  r.add("PUT", "/api/model-profiles/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    require_profile(*c, u.id, req.params.at("id"));
    json body = http::parse_json_object(req);
    json fields = profile_fields(body);
    // A measurement of the model stays true while the profile names the same model.
    auto stored = c->db.query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?",
                                  {req.params.at("id"), u.id});
    json before = stored ? json::parse(stored->text(0), nullptr, false) : json();
    if (before.is_object() && before.contains("reasoning_control_verified")) {
      bool same = true;
      for (const char* key : {"wire_format", "base_url", "model"}) {
        same = same && before.value(key, "") == fields.value(key, "");
      }
      if (same) fields["reasoning_control_verified"] = before["reasoning_control_verified"];
    }
    c->db.execute("UPDATE model_profiles SET fields = ? WHERE id = ? AND user_id = ?",
                  {fields.dump(), req.params.at("id"), u.id});
    // An absent or empty key keeps the stored one: the interface never sees it.
    auto key = http::optional_string(body, "api_key");
    if (key && !key->empty()) {
      c->db.execute("UPDATE model_profiles SET api_key_sealed = ? WHERE id = ? AND user_id = ?",
                    {crypto::seal(c->cfg.service_key, *key), req.params.at("id"), u.id});
    }
    return http::json_response({{"ok", true}});
  });

  r.add("DELETE", "/api/model-profiles/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    require_profile(*c, u.id, req.params.at("id"));
    c->db.transaction([&] {
      c->db.execute("DELETE FROM model_profiles WHERE id = ? AND user_id = ?",
                    {req.params.at("id"), u.id});
      c->db.execute(
          "DELETE FROM user_settings WHERE user_id = ? AND name = 'active_backend' AND value = ?",
          {u.id, req.params.at("id")});
    });
    return http::json_response({{"ok", true}});
  });

  r.add("POST", "/api/model-profiles/{id}/activate", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    require_profile(*c, u.id, req.params.at("id"));
    c->db.transaction([&] {
      c->db.execute("DELETE FROM user_settings WHERE user_id = ? AND name = 'active_backend'",
                    {u.id});
      c->db.execute(
          "INSERT INTO user_settings (user_id, name, value) VALUES (?, 'active_backend', ?)",
          {u.id, req.params.at("id")});
    });
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/status", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json status{{"modo_pacote", c->cfg.modo_pacote},
                {"pacote_modo", ""},
                {"executor_provider", ""},
                {"provider", ""},
                {"executor_model", ""},
                {"model", ""},
                {"active_backend", nullptr},
                {"supports_reasoning_control", false}};
    if (auto active = active_profile(c->db, u.id)) {
      auto row = c->db.query_one(
          "SELECT id, fields, api_key_sealed FROM model_profiles WHERE id = ? AND user_id = ?",
          {*active, u.id});
      if (row) {
        json f = profile_json(*row);
        status["executor_provider"] = f.value("wire_format", "");
        status["provider"] = f.value("wire_format", "");
        status["executor_model"] = f.value("model", "");
        status["model"] = f.value("model", "");
        status["active_backend"] = *active;
        // A model measured to ignore the setting gets no control in the chat.
        status["supports_reasoning_control"] =
            f.value("wire_format", "") == "anthropic" &&
            f.value("reasoning_control_verified", json()) != json(false);
      }
    }
    c->package.fill_status(u.id, status);
    return http::json_response(status);
  });

  r.add("GET", "/api/tools", [c](const http::Request& req) {
    c->accounts.require_user(req);
    return http::json_response(tool_catalogue());
  });

  r.add("GET", "/api/procedures", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json out = json::array();
    for (const auto& row : c->db.query("SELECT id, name, roteiro_md, created_at, updated_at FROM "
                                       "procedures WHERE user_id = ? "
                                       "ORDER BY updated_at DESC",
                                       {u.id})) {
      out.push_back(json{{"id", row.text(0)},
                         {"name", row.text(1)},
                         {"roteiro_md", row.text(2)},
                         {"created_at", row.text(3)},
                         {"updated_at", row.text(4)}});
    }
    return http::json_response(out);
  });

  r.add("POST", "/api/procedures", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    auto [name, roteiro] = procedure_fields(http::parse_json_object(req));
    std::string id = crypto::random_id();
    std::string now = now_iso();
    c->db.execute(
        "INSERT INTO procedures (id, user_id, name, roteiro_md, created_at, updated_at) VALUES (?, "
        "?, ?, ?, ?, ?)",
        {id, u.id, name, roteiro, now, now});
    return http::json_response(json{{"id", id}});
  });

  r.add("PUT", "/api/procedures/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    auto [name, roteiro] = procedure_fields(http::parse_json_object(req));
    if (c->db.execute(
            "UPDATE procedures SET name = ?, roteiro_md = ?, updated_at = ? WHERE id = ? AND "
            "user_id = ?",
            {name, roteiro, now_iso(), req.params.at("id"), u.id}) == 0) {
      throw http::HttpError(404, "Procedimento não encontrado.");
    }
    return http::json_response({{"ok", true}});
  });

  r.add("DELETE", "/api/procedures/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    if (c->db.execute("DELETE FROM procedures WHERE id = ? AND user_id = ?",
                      {req.params.at("id"), u.id}) == 0) {
      throw http::HttpError(404, "Procedimento não encontrado.");
    }
    return http::json_response({{"ok", true}});
  });
}

}  // namespace zavo::cloud
