/*
 * Stores each user's model profiles and runs live checks against models. A request body goes
 * through profile_fields, which builds the JSON kept in the `fields` column, while the API key is
 * sealed into a column of its own. Probes run on values not yet saved or on a stored profile,
 * whose key is opened for that call; a successful test of a stored profile writes its finding back
 * into `fields`. Queries on stored profiles match the user as well as the id.
 */
#include "settings/model_profile_routes.hpp"

#include <memory>
#include <optional>

#include "accounts/field_rules.hpp"
#include "settings/profile_fields.hpp"
#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// The accounts and the database are references and must outlive the router. The key and the probes
// are held by value, and the shared pointer in each handler keeps them alive after registration
// returns.
struct Ctx {
  AccountService& accounts;
  Database& db;
  std::string service_key;
  ModelProbes probes;
};

// Absent and null both give null, which keeps "not set" apart from 0. Integers from 0 up pass
// unchanged; -1, 1.5 and the string "10" are refused.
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
  // Built from an empty object, so a body key not named here is dropped. That includes
  // `reasoning_control_verified`, which a client therefore cannot set through this function.
  json f;
  f["label"] = trim(http::require_string(body, "label", "nome do perfil"));
  // Checked after the trim, so a name made only of spaces is refused too.
  if (f["label"].get<std::string>().empty()) throw http::HttpError(400, "Dê um nome ao perfil.");
  if (!display_name_valid(f["label"].get<std::string>())) {
    throw http::HttpError(400, "O nome não pode ter caracteres de controle.");
  }
  f["wire_format"] = checked_wire_format(body);
  // A profile may be saved without an address, stored as an empty string; the probes of unsaved
  // values use checked_base_url, which demands one.
  f["base_url"] = trim(http::optional_string(body, "base_url").value_or(""));
  check_base_url(f["base_url"], false);
  f["model"] = trim(http::require_string(body, "model", "modelo"));
  for (const char* key :
       {"supports_vision", "supports_web_search", "supports_prompt_cache", "is_local_assistant"}) {
    f[key] = http::optional_bool(body, key).value_or(false);
  }
  // Unlike the flags above, an absent value stays null instead of becoming false, so three states
  // are stored.
  auto reasoning = http::optional_bool(body, "reasoning_enabled");
  f["reasoning_enabled"] = reasoning ? json(*reasoning) : json(nullptr);
  f["reasoning_budget_tokens"] = optional_int(body, "reasoning_budget_tokens");
  f["context_window_tokens"] = optional_int(body, "context_window_tokens");
  return f;
}

// Another user's profile gets the same 404 as one that does not exist, so the answer does not
// reveal that the id is in use.
void require_profile(Ctx& c, const std::string& user_id, const std::string& id) {
  if (!c.db.query_one("SELECT id FROM model_profiles WHERE id = ? AND user_id = ?",
                      {id, user_id})) {
    throw http::HttpError(404, "Perfil de modelo não encontrado.");
  }
}

std::string checked_base_url(const json& body) {
  std::string url = trim(http::require_string(body, "base_url", "endereço base"));
  // The trim comes first because the check looks at the very start of the text, where a space
  // would make it fail.
  check_base_url(url, true);
  return url;
}

// A saved profile as the test takes it: its fields, id and key in clear;
// nullopt when the user has no such profile.
std::optional<json> saved_profile(Ctx& c, const std::string& user_id, const std::string& id) {
  auto row = c.db.query_one(
      "SELECT fields, api_key_sealed FROM model_profiles WHERE id = ? AND "
      "user_id = ?",
      {id, user_id});
  if (!row) return std::nullopt;
  // With exceptions turned off, malformed text parses to a discarded value, which is not an
  // object; the caller then answers as for a missing profile.
  json profile = json::parse(row->text(0), nullptr, false);
  if (!profile.is_object()) return std::nullopt;
  profile["id"] = id;
  // No stored key and a key that cannot be opened both become an empty string, so the probe still
  // runs.
  profile["api_key"] =
      row->is_null(1) ? std::string() : crypto::open(c.service_key, row->text(1)).value_or("");
  return profile;
}

// Keeps what a test of a saved profile measured: whether its model obeys the
// reasoning setting, which the profile form and the chat's control rely on.
void record_reasoning_check(Database& db, const std::string& user, const std::string& id,
                            bool obeyed) {
  // The finding lives inside the `fields` JSON, so the whole object is read, changed and written
  // back in one transaction. The profile may have been deleted while the model was answering; then
  // nothing is written.
  db.transaction([&] {
    auto row =
        db.query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?", {id, user});
    if (!row) return;
    json fields = json::parse(row->text(0), nullptr, false);
    if (!fields.is_object()) return;
    fields["reasoning_control_verified"] = obeyed;
    db.execute("UPDATE model_profiles SET fields = ? WHERE id = ? AND user_id = ?",
               {fields.dump(), id, user});
  });
}

void register_stored_profiles(http::Router& r, const std::shared_ptr<Ctx>& c) {
  r.add("GET", "/api/model-profiles", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json out = json::array();
    // stored_profile_json reads by position, so the columns must stay in the order id, fields,
    // sealed key.
    for (const auto& row : c->db.query(
             "SELECT id, fields, api_key_sealed FROM model_profiles WHERE user_id = ? ORDER BY "
             "created_at",
             {u.id})) {
      out.push_back(stored_profile_json(row));
    }
    return http::json_response(out);
  });

  r.add("POST", "/api/model-profiles", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    json body = http::parse_json_object(req);
    json fields = profile_fields(body);
    auto key = http::optional_string(body, "api_key");
    // An empty key is stored as NULL, not sealed, because `has_api_key` is derived from that NULL.
    Value sealed =
        key && !key->empty() ? Value(crypto::seal(c->service_key, *key)) : Value(nullptr);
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
    // The new fields replace the old object as a whole: an optional field left out of the body
    // returns to its default, not to its stored value.
    json fields = profile_fields(body);
    // A measurement of the model stays true while the profile names the same model.
    auto stored = c->db.query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?",
                                  {req.params.at("id"), u.id});
    json before = stored ? json::parse(stored->text(0), nullptr, false) : json();
    if (before.is_object() && before.contains("reasoning_control_verified")) {
      bool same = true;
      // These three say which model is reached and how. Changing only the label keeps the
      // measurement; changing `model` drops it until the next successful test.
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
                    {crypto::seal(c->service_key, *key), req.params.at("id"), u.id});
    }
    return http::json_response({{"ok", true}});
  });

  r.add("DELETE", "/api/model-profiles/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    require_profile(*c, u.id, req.params.at("id"));
    // The setting that names this profile goes in the same transaction, so it does not outlive the
    // row. Matching on `value` leaves the setting alone when another profile is active.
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
    // Delete and insert together leave one active profile whether or not there was one before. The
    // transaction keeps a failed insert from leaving the user with none.
    c->db.transaction([&] {
      c->db.execute("DELETE FROM user_settings WHERE user_id = ? AND name = 'active_backend'",
                    {u.id});
      c->db.execute(
          "INSERT INTO user_settings (user_id, name, value) VALUES (?, 'active_backend', ?)",
          {u.id, req.params.at("id")});
    });
    return http::json_response({{"ok", true}});
  });
}

void register_probes(http::Router& r, const std::shared_ptr<Ctx>& c) {
  r.add("POST", "/api/model-profiles/discover", [c](const http::Request& req) {
    c->accounts.require_user(req);
    // Discovery needs no model name, since it is the call that lists them.
    json body = http::parse_json_object(req);
    std::string wire = checked_wire_format(body);
    std::string url = checked_base_url(body);
    return http::json_response(
        c->probes.discover(wire, url, http::optional_string(body, "api_key").value_or("")));
  });
  r.add("POST", "/api/model-profiles/test", [c](const http::Request& req) {
    c->accounts.require_user(req);
    json body = http::parse_json_object(req);
    // Tests values that may not be saved yet: the profile has no `id`, and the result is returned
    // without being recorded.
    json profile{{"wire_format", checked_wire_format(body)}, {"base_url", checked_base_url(body)}};
    profile["model"] = trim(http::require_string(body, "model", "modelo"));
    // Refused here, after the trim, because a test has to name the model it calls.
    if (profile["model"].get_ref<const std::string&>().empty()) {
      throw http::HttpError(400, "Informe o modelo.");
    }
    profile["api_key"] = http::optional_string(body, "api_key").value_or("");
    return http::json_response(c->probes.test(profile));
  });
  r.add("POST", "/api/model-profiles/{id}/test", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    // The key comes from storage, so the interface can test a saved profile without holding its
    // key.
    auto profile = saved_profile(*c, u.id, req.params.at("id"));
    if (!profile) throw http::HttpError(404, "Perfil de modelo não encontrado.");
    json result = c->probes.test(*profile);
    // A failed test says nothing about the reasoning setting, so an earlier finding stays. When a
    // successful one leaves out `reasoning_obeyed`, it is recorded as true.
    if (result.value("ok", false)) {
      record_reasoning_check(c->db, u.id, req.params.at("id"),
                             result.value("reasoning_obeyed", true));
    }
    return http::json_response(result);
  });
}

}  // namespace

void register_model_profile_routes(http::Router& router, AccountService& accounts, Database& db,
                                   const std::string& service_key, ModelProbes probes) {
  // Both groups of routes share this one context.
  auto c = std::make_shared<Ctx>(Ctx{accounts, db, service_key, std::move(probes)});
  register_stored_profiles(router, c);
  register_probes(router, c);
}

}  // namespace zavo::cloud
