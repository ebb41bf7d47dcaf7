#include "package/package_routes.hpp"

namespace zavo::cloud {

void register_package_routes(Router& r, AccountService& accounts, PackageService& package,
                             CreditLedger& ledger) {
  r.add("GET", "/api/pacote/config",
        [acc = &accounts, pkg = &package](const ApiRequest& req, const PathParams&) {
          acc->require_user(req);
          return ApiResponse::of(json{{"modo_pacote", pkg->enabled()}});
        });

  r.add("GET", "/api/pacote/equipe",
        [acc = &accounts, pkg = &package](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          std::string modo = pkg->working_mode(u.id);
          return ApiResponse::of(json{{"modo", modo.empty() ? json(nullptr) : json(modo)}});
        });

  r.add("POST", "/api/pacote/equipe",
        [acc = &accounts, pkg = &package](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          json body = parse_json_body(req);
          if (!pkg->enabled()) {
            throw ApiError(409, "O modo pacote não está ativo neste servidor.");
          }
          pkg->set_working_mode(u.id, require_string(body, "modo", "modo"));
          return ApiResponse::ok();
        });

  r.add("GET", "/api/credits",
        [acc = &accounts, led = &ledger](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          return ApiResponse::of(led->statement(u.id));
        });
}

}  // namespace zavo::cloud
