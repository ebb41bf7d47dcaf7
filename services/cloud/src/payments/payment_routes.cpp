#include "payments/payment_routes.hpp"

namespace zavo::cloud {

namespace {

// The address the client reached this service at, for the payment page's
// absolute link.
std::string base_url(const ApiRequest& req, const Config& cfg) {
  if (!cfg.public_base_url.empty()) return cfg.public_base_url;
  return "http://" + req.header("host");
}

}  // namespace

void register_payment_routes(Router& r, AccountService& accounts, PurchaseService& purchases,
                             const Config& cfg) {
  r.add("GET", "/api/pagamentos/pacotes", [&](const ApiRequest& req, const PathParams&) {
    accounts.require_user(req);
    return ApiResponse::of(purchases.offer());
  });

  r.add("POST", "/api/pagamentos/comprar", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    json body = parse_json_body(req);
    if (!cfg.modo_pacote) {
      throw ApiError(409, "A compra de créditos só existe no modo pacote.");
    }
    return ApiResponse::of(purchases.buy(u.id, body, base_url(req, cfg)));
  });

  r.add("POST", "/api/pagamentos/verificar", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    return ApiResponse::of(purchases.verify(u.id));
  });

  r.add("GET", "/api/pagamentos", [&](const ApiRequest& req, const PathParams&) {
    auto u = accounts.require_user(req);
    return ApiResponse::of(purchases.history(u.id));
  });
}

}  // namespace zavo::cloud
