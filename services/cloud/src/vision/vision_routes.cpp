/*
 * HTTP routes that read and change an account's vision settings. Each handler identifies the user
 * first, checks the whole body, and only then writes, so a refused request changes nothing. Values
 * are kept as separate named settings, and the GET route reads them back through
 * load_vision_choice.
 */
#include "vision/vision_routes.hpp"

#include "util/text.hpp"
#include "util/user_settings.hpp"
#include "vision/vision_routing.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

json optional_json(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Stores a trimmed text, or forgets the setting for null or blank.
void put_or_erase(Database& db, const std::string& user, const char* name,
                  const std::optional<std::string>& value) {
  // Null and "   " both trim to empty and so erase the row.
  const std::string v = trim(value.value_or(""));
  if (v.empty()) {
    erase_user_setting(db, user, name);
  } else {
    put_user_setting(db, user, name, v);
  }
}

}  // namespace

void register_vision_routes(http::Router& r, AccountService& accounts, Database& db) {
  // The handlers keep pointers to accounts and db, so both must outlive the router.
  r.add("GET", "/api/vision-routing", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    VisionChoice v = load_vision_choice(*dbp, u.id);
    return http::json_response(json{{"mode", v.mode},
                                    {"cloud_profile_id", optional_json(v.cloud_profile_id)},
                                    {"local_model", optional_json(v.local_model)},
                                    {"local_base_url", optional_json(v.local_base_url)}});
  });

  r.add("PUT", "/api/vision-routing", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    json body = http::parse_json_object(req);
    const std::string mode = http::require_string(body, "mode", "modo");
    if (mode != "local" && mode != "ask" && mode != "cloud") {
      throw http::HttpError(400, "Modo de visão desconhecido: use local, ask ou cloud.");
    }
    auto profile = http::optional_string(body, "cloud_profile_id");
    // Null or empty skips the lookup, because it means clearing the chosen profile.
    if (profile && !profile->empty()) {
      // Matching on user_id too makes another account's profile answer 404, like one that does not
      // exist.
      auto row = dbp->query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?",
                                {*profile, u.id});
      if (!row) throw http::HttpError(404, "Perfil de modelo não encontrado.");
      // With exceptions off, unreadable JSON yields a discarded value, which is not an object and
      // falls into the 400 below.
      json fields = json::parse(row->text(0), nullptr, false);
      if (!fields.is_object() || !fields.value("supports_vision", false)) {
        throw http::HttpError(400, "Esse perfil não está marcado como \"Suporta visão\".");
      }
    }
    // One transaction, so the mode and its profile change together or not at all.
    dbp->transaction([&] {
      put_user_setting(*dbp, u.id, "vision_mode", mode);
      put_or_erase(*dbp, u.id, "vision_cloud_profile_id", profile);
    });
    return http::json_response({{"ok", true}});
  });

  r.add("PUT", "/api/vision-routing/local", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    json body = http::parse_json_object(req);
    auto model = http::optional_string(body, "local_model");
    auto url = http::optional_string(body, "local_base_url");
    const std::string u_trim = trim(url.value_or(""));
    if (!u_trim.empty() && u_trim.rfind("http://", 0) != 0 && u_trim.rfind("https://", 0) != 0) {
      throw http::HttpError(400, "A URL do Ollama deve começar com http:// ou https://.");
    }
    // The limit counts bytes after trimming, so an accented letter uses two.
    if (trim(model.value_or("")).size() > 200)
      throw http::HttpError(400, "O nome do modelo é longo demais.");
    dbp->transaction([&] {
      put_or_erase(*dbp, u.id, "vision_local_model", model);
      put_or_erase(*dbp, u.id, "vision_local_base_url", url);
    });
    return http::json_response({{"ok", true}});
  });
}

}  // namespace zavo::cloud
