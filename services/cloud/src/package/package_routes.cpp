/*
 * Binds the package mode and credit routes to their services. Handlers look up the account first,
 * then pass its id on where the answer depends on it. They capture plain pointers, so the services
 * must outlive the router.
 */
#include "package/package_routes.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

void register_package_routes(http::Router& r, AccountService& accounts, PackageService& package,
                             CreditLedger& ledger) {
  r.add("GET", "/api/pacote/config", [acc = &accounts, pkg = &package](const http::Request& req) {
    // Called for its check alone; the answer is the same for any account.
    acc->require_user(req);
    return http::json_response(json{{"modo_pacote", pkg->enabled()}});
  });

  r.add("GET", "/api/pacote/equipe", [acc = &accounts, pkg = &package](const http::Request& req) {
    auto u = acc->require_user(req);
    std::string modo = pkg->working_mode(u.id);
    // No choice yet is sent as null, not as an empty string.
    return http::json_response(json{{"modo", modo.empty() ? json(nullptr) : json(modo)}});
  });

  r.add("POST", "/api/pacote/equipe", [acc = &accounts, pkg = &package](const http::Request& req) {
    auto u = acc->require_user(req);
    json body = http::parse_json_object(req);
    // Outside package mode nothing is stored.
    if (!pkg->enabled()) {
      throw http::HttpError(409, "O modo pacote não está ativo neste servidor.");
    }
    pkg->set_working_mode(u.id, http::require_string(body, "modo", "modo"));
    return http::json_response({{"ok", true}});
  });

  r.add("GET", "/api/credits", [acc = &accounts, led = &ledger](const http::Request& req) {
    auto u = acc->require_user(req);
    return http::json_response(led->statement(u.id));
  });
}

}  // namespace zavo::cloud
