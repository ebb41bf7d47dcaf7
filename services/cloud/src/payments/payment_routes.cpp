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
  r.add("GET", "/api/pagamentos/pacotes",
        [acc = &accounts, pur = &purchases](const ApiRequest& req, const PathParams&) {
          acc->require_user(req);
          return ApiResponse::of(pur->offer());
        });

  r.add("POST", "/api/pagamentos/comprar",
        [acc = &accounts, pur = &purchases, conf = &cfg](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          json body = parse_json_body(req);
          if (!conf->modo_pacote) {
            throw ApiError(409, "A compra de créditos só existe no modo pacote.");
          }
          return ApiResponse::of(pur->buy(u.id, body, base_url(req, *conf)));
        });

  r.add("POST", "/api/pagamentos/verificar",
        [acc = &accounts, pur = &purchases](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          return ApiResponse::of(pur->verify(u.id));
        });

  r.add("GET", "/api/pagamentos",
        [acc = &accounts, pur = &purchases](const ApiRequest& req, const PathParams&) {
          auto u = acc->require_user(req);
          return ApiResponse::of(pur->history(u.id));
        });
}

}  // namespace zavo::cloud
