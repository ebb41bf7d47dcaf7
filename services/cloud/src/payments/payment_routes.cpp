#include "payments/payment_routes.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// The address the client reached this service at, for the payment page's
// absolute link.
std::string base_url(const http::Request& req, const Config& cfg) {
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

void register_payment_routes(http::Router& r, AccountService& accounts, PurchaseService& purchases,
                             const Config& cfg) {
  r.add("GET", "/api/pagamentos/pacotes",
        [acc = &accounts, pur = &purchases](const http::Request& req) {
          acc->require_user(req);
          return http::json_response(pur->offer());
        });

  r.add("POST", "/api/pagamentos/comprar",
        [acc = &accounts, pur = &purchases, conf = &cfg](const http::Request& req) {
          auto u = acc->require_user(req);
          json body = http::parse_json_object(req);
          if (!conf->modo_pacote) {
            throw http::HttpError(409, "A compra de créditos só existe no modo pacote.");
          }
          if (!test_provider_allowed(*conf)) {
            throw http::HttpError(503,
                                  "Os pagamentos ainda não estão configurados neste servidor.");
          }
          return http::json_response(pur->buy(u.id, body, base_url(req, *conf)));
        });

  r.add("POST", "/api/pagamentos/verificar",
        [acc = &accounts, pur = &purchases](const http::Request& req) {
          auto u = acc->require_user(req);
          return http::json_response(pur->verify(u.id));
        });

  r.add("GET", "/api/pagamentos", [acc = &accounts, pur = &purchases](const http::Request& req) {
    auto u = acc->require_user(req);
    return http::json_response(pur->history(u.id));
  });
}

}  // namespace zavo::cloud
