#include "payments/payment_routes.hpp"

namespace zavo::cloud {

namespace {

// The address the client reached this service at, for the payment page's
// absolute link.
std::string base_url(const ApiRequest& req, const Config& cfg) {
  if (!cfg.public_base_url.empty()) return cfg.public_base_url;
  return "http://" + req.header("host");
}

// The test provider confirms whatever its page is told, so it only sells on a
// service that listens on this machine alone.
bool test_provider_allowed(const Config& cfg) {
  const std::string& h = cfg.listen_host;
  return cfg.pagamentos.provider != "teste" || h == "127.0.0.1" || h == "localhost" || h == "::1";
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
          if (!test_provider_allowed(*conf)) {
            throw ApiError(503, "Os pagamentos ainda não estão configurados neste servidor.");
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
