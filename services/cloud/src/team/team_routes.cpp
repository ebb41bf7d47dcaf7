/*
 * Serves the team settings over HTTP: the fixed role list, the account's role assignments, its
 * manual scale, and the roster that results from them. Each handler calls require_user first, and
 * the handlers that touch stored data pass that user's id to every query. Assignments and the
 * manual scale are written by the two PUT routes and read back by the roster route, which combines
 * them with a fresh GPU probe. The handlers keep pointers to the account service and the database,
 * so both must outlive the router.
 */
#include "team/team_routes.hpp"

#include "team/hardware.hpp"
#include "team/team_roster.hpp"
#include "util/user_settings.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

json assignments(Database& db, const std::string& user) {
  // Starting from an object makes an account without assignments answer {} rather than null.
  json out = json::object();
  for (const auto& [role, profile] : team_assignments(db, user)) out[role] = profile;
  return out;
}

}  // namespace

void register_team_routes(http::Router& r, AccountService& accounts, Database& db) {
  r.add("GET", "/api/team/roles", [acc = &accounts](const http::Request& req) {
    acc->require_user(req);
    json out = json::array();
    for (const auto& role : team_roles()) {
      out.push_back(json{{"id", role.id},
                         {"label", role.label},
                         {"always_resident", role.always_resident},
                         {"requires_ledger", role.requires_ledger},
                         {"vram_gb_required", role.vram_gb_required},
                         {"context_budget_tokens", role.context_budget_tokens}});
    }
    return http::json_response(out);
  });

  r.add("GET", "/api/team/assignments", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    return http::json_response(assignments(*dbp, u.id));
  });

  r.add(
      "PUT", "/api/team/assignments/{role}",
      [acc = &accounts, dbp = &db](const http::Request& req) {
        auto u = acc->require_user(req);
        json body = http::parse_json_object(req);
        if (find_team_role(req.params.at("role")) == nullptr)
          throw http::HttpError(404, "Papel da equipe não encontrado.");
        // An empty id takes the profile off the role.
        const std::string profile = http::optional_string(body, "model_profile_id").value_or("");
        // Clearing returns before the profile lookup, so a role can be emptied even if its profile
        // no longer exists.
        if (profile.empty()) {
          dbp->execute("DELETE FROM team_assignments WHERE user_id = ? AND role_id = ?",
                       {u.id, req.params.at("role")});
          return http::json_response({{"ok", true}});
        }
        // Matching the user as well gives another account's profile the same 404 as one that does
        // not exist.
        auto row = dbp->query_one("SELECT fields FROM model_profiles WHERE id = ? AND user_id = ?",
                                  {profile, u.id});
        if (!row) throw http::HttpError(404, "Perfil de modelo não encontrado.");
        // With exceptions off, unreadable text parses to a discarded value. The is_object() test
        // then keeps value() from being called on it, which would throw.
        json fields = json::parse(row->text(0), nullptr, false);
        if (fields.is_object() && fields.value("is_local_assistant", false)) {
          throw http::HttpError(400, "O assistente local não pode ocupar um papel da equipe.");
        }
        // The upsert keeps one row per user and role, so a repeated PUT replaces the profile. ON
        // CONFLICT needs a unique constraint on exactly these two columns.
        dbp->execute(
            "INSERT INTO team_assignments (user_id, role_id, model_profile_id) VALUES (?, ?, ?) ON "
            "CONFLICT (user_id, role_id) DO UPDATE SET model_profile_id = "
            "excluded.model_profile_id",
            {u.id, req.params.at("role"), profile});
        return http::json_response({{"ok", true}});
      });

  r.add("PUT", "/api/team/manual-override", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    json body = http::parse_json_object(req);
    // A missing key is refused, so a body that merely forgot the field cannot erase the stored
    // choice.
    if (!body.contains("value")) throw http::HttpError(400, "Campo obrigatório ausente: value.");
    auto value = http::optional_string(body, "value");
    if (!value) {
      // With the setting gone, team_scale falls back to "solo" when no GPU is detected. When one
      // is detected, free memory decides and the setting is not read.
      erase_user_setting(*dbp, u.id, "team_manual_override");
    } else if (*value == "solo" || *value == "reforco") {
      put_user_setting(*dbp, u.id, "team_manual_override", *value);
    } else {
      throw http::HttpError(400, "Escala desconhecida: use solo, reforco ou automático.");
    }
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/team/roster", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    const std::string asked = req.query_value("manual_override").value_or("");
    // Empty and "auto" both pass; team_scale treats either as no forced choice.
    if (!asked.empty() && asked != "auto" && asked != "solo" && asked != "reforco") {
      throw http::HttpError(400, "Escala desconhecida: use auto, solo ou reforco.");
    }
    // One probe feeds both the scale and the reported figures, so the answer agrees with itself.
    // The two roles need 8 + 12 = 20 GB: with 16 GB free the automatic scale is "solo", with 24 GB
    // "reforco".
    const GpuInfo gpu = detect_gpu();
    const std::string escala = team_scale(*dbp, u.id, asked, gpu);
    json a = assignments(*dbp, u.id);
    json out{{"escala", escala},
             {"lider_profile_id", a.contains(kLeadRole) ? a[kLeadRole] : json(nullptr)},
             {"reforco_profile_id", nullptr},
             {"gpu_detected", gpu.detected},
             {"free_vram_gb", gpu.free_vram_gb}};
    // The reinforcement's profile is reported only when the scale uses it; under "solo" it stays
    // null even if one is assigned.
    if (escala == "reforco" && a.contains(kReinforcementRole))
      out["reforco_profile_id"] = a[kReinforcementRole];
    return http::json_response(out);
  });

  r.add("GET", "/api/team/hardware", [acc = &accounts](const http::Request& req) {
    acc->require_user(req);
    const GpuInfo gpu = detect_gpu();
    return http::json_response(
        json{{"gpu_detected", gpu.detected}, {"free_vram_gb", gpu.free_vram_gb}});
  });
}

}  // namespace zavo::cloud
