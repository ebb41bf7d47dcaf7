#include "assistant/assistant_routes.hpp"

#include "team/hardware.hpp"
#include "util/user_settings.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

bool assistant_enabled(Database& db, const std::string& user) {
  return get_user_setting(db, user, "assistente_ativo").value_or("1") == "1";
}

namespace {

json status_for(Database& db, AssistantSetup& setup, const std::string& user) {
  json s = setup.status();
  const bool enabled = assistant_enabled(db, user);
  s["enabled"] = enabled;
  if (!enabled) s["status"] = "disabled";
  return s;
}

}  // namespace

void register_assistant_routes(http::Router& r, AccountService& accounts, Database& db,
                               AssistantSetup& setup) {
  r.add("GET", "/api/assistant/settings", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    return http::json_response(json{{"enabled", assistant_enabled(*dbp, u.id)}});
  });

  r.add("POST", "/api/assistant/settings", [acc = &accounts, dbp = &db](const http::Request& req) {
    auto u = acc->require_user(req);
    json body = http::parse_json_object(req);
    auto enabled = http::optional_bool(body, "enabled");
    if (!enabled) throw http::HttpError(400, "Campo obrigatório ausente ou inválido: enabled.");
    put_user_setting(*dbp, u.id, "assistente_ativo", *enabled ? "1" : "0");
    return http::json_response(json{{"enabled", *enabled}});
  });

  r.add("POST", "/api/assistant/setup/start",
        [acc = &accounts, dbp = &db, set = &setup](const http::Request& req) {
          auto u = acc->require_user(req);
          if (!assistant_enabled(*dbp, u.id)) {
            throw http::HttpError(409, "O assistente está desligado. Ligue-o antes de instalar.");
          }
          set->start();
          return http::json_response(status_for(*dbp, *set, u.id));
        });

  r.add("GET", "/api/assistant/setup/status",
        [acc = &accounts, dbp = &db, set = &setup](const http::Request& req) {
          auto u = acc->require_user(req);
          return http::json_response(status_for(*dbp, *set, u.id));
        });

  r.add("GET", "/api/assistant/hardware", [acc = &accounts](const http::Request& req) {
    acc->require_user(req);
    const GpuInfo gpu = detect_gpu();
    return http::json_response(
        json{{"cpu_count", cpu_count()},
             {"ram_total_gb", ram_total_gb()},
             {"gpu_free_vram_gb", gpu.detected ? json(gpu.free_vram_gb) : json(nullptr)}});
  });
}

}  // namespace zavo::cloud
