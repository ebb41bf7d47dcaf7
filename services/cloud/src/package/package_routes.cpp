#include "package/package_routes.hpp"

namespace zavo::cloud {

void register_package_routes(Router& r, AccountService& accounts, PackageService& package,
                             CreditLedger& ledger) {
  r.add("GET", "/api/pacote/config", [&](const ApiRequest& req, const PathParams&) {
    accounts.require_user(req);
    return ApiResponse::of(json{{"modo_pacote", package.enabled()}});
  });

  r.add("GET", "/api/pacote/equipe", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    std::string modo = package.working_mode(u.id);
    return ApiResponse::of(json{{"modo", modo.empty() ? json(nullptr) : json(modo)}});
  });

  r.add("POST", "/api/pacote/equipe", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    json body = parse_json_body(req);
    if (!package.enabled()) {
      throw ApiError(409, "O modo pacote não está ativo neste servidor.");
    }
    package.set_working_mode(u.id, require_string(body, "modo", "modo"));
    return ApiResponse::ok();
  });

  r.add("GET", "/api/credits", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    return ApiResponse::of(ledger.statement(u.id));
  });
}

}  // namespace zavo::cloud
