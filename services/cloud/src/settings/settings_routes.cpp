/*
 * Serves the signed-in user's status, the tool list and the user's saved procedures. The status
 * starts from empty values, takes those of the active profile, found through its id in
 * `user_settings`, and is then handed to the package service before it is sent. Procedures pass
 * through procedure_fields on both creation and update, and the statements that read or change
 * them match the user, so another user's procedure looks like a missing one.
 */
#include "settings/settings_routes.hpp"

#include <algorithm>
#include <array>

#include "accounts/field_rules.hpp"
#include "package/package_service.hpp"
#include "settings/profile_fields.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// Holds only references, so all four objects must outlive the router, whose handlers share this
// context.
struct Ctx {
  AccountService& accounts;
  Database& db;
  const Config& cfg;
  PackageService& package;
};

// Gives nullopt when no profile was activated. The id is not checked against `model_profiles`
// here; the status route does that with its own query.
std::optional<std::string> active_profile(Database& db, const std::string& user_id) {
  auto row = db.query_one(
      "SELECT value FROM user_settings WHERE user_id = ? AND name = 'active_backend'", {user_id});
  if (!row) return std::nullopt;
  return row->text(0);
}

// Shared by creation and update so that both accept the same input. The name comes back trimmed,
// the script unchanged.
std::pair<std::string, std::string> procedure_fields(const json& body) {
  std::string name = trim(http::require_string(body, "name", "nome do procedimento"));
  if (name.empty()) throw http::HttpError(400, "Dê um nome ao procedimento.");
  if (!display_name_valid(name)) {
    throw http::HttpError(400, "O nome não pode ter caracteres de controle.");
  }
  // The size is in bytes, not letters: 200 pass and 201 do not, and since "ã" takes two bytes in
  // UTF-8, a name of 101 of them is refused.
  if (name.size() > 200) throw http::HttpError(400, "O nome é longo demais.");
  std::string roteiro = http::require_string(body, "roteiro_md", "roteiro");
  // Any other byte of a script is kept as written; PostgreSQL's text holds
  // no NUL.
  if (roteiro.find('\0') != std::string::npos) {
    throw http::HttpError(400, "O roteiro não pode conter o caractere nulo.");
  }
  // Exactly 1,048,576 bytes still pass; one more gives the 413.
  if (roteiro.size() > std::size_t{1024} * 1024)
    throw http::HttpError(413, "O roteiro é longo demais.");
  return {name, roteiro};
}

json tool_catalogue() {
  // The array's size is written out and must follow the entries: one too many does not compile,
  // while one too few leaves a pair of null pointers that the loop below would read as text.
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

  r.add("GET", "/api/status", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    // Every key set from the profile is present from the start, so the answer keeps its shape for
    // a user without an active profile.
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
      // When the stored id matches no profile of this user, the empty values stay and
      // `active_backend` remains null, as if none had been activated.
      if (row) {
        json f = stored_profile_json(*row);
        // The wire format and the model each go out under two keys, which must stay equal.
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
    // Runs after the profile's values are in place; called earlier, whatever it wrote to those
    // keys would be overwritten by them.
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
    // One timestamp serves both columns, so a new procedure starts with `created_at` equal to
    // `updated_at`.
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
    // The count of changed rows doubles as the ownership check: 0 means this user has no procedure
    // with that id. The body is checked first, so an invalid one gets its 400 or 413 even when the
    // id is unknown.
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
    // Works like the update: the row count decides, so deleting the same procedure a second time
    // answers 404.
    if (c->db.execute("DELETE FROM procedures WHERE id = ? AND user_id = ?",
                      {req.params.at("id"), u.id}) == 0) {
      throw http::HttpError(404, "Procedimento não encontrado.");
    }
    return http::json_response({{"ok", true}});
  });
}

}  // namespace zavo::cloud
