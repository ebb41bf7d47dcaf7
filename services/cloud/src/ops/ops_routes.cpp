/*
 * Registers the health, readiness and metrics routes. Health touches nothing else, readiness
 * queries the database, and metrics renders the shared Metrics object after checking where the
 * request came from.
 */
#include "ops/ops_routes.hpp"

#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

bool loopback_address(const std::string& a) {
  // The last form is an IPv4 loopback address as an IPv6 socket reports it.
  return a.rfind("127.", 0) == 0 || a == "::1" || a.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

bool direct_from_loopback(const http::Request& req) {
  if (!loopback_address(req.peer_address)) return false;
  // One forwarding header is enough to refuse, whatever its value.
  return req.headers.count("X-Forwarded-For") == 0 && req.headers.count("Forwarded") == 0 &&
         req.headers.count("X-Real-IP") == 0;
}

void register_ops_routes(http::Router& router, Database& db, Metrics& metrics, const Config& cfg) {
  router.add("GET", "/healthz", [](const http::Request&) {
    return http::json_response({{"status", "ok"}});
  });

  router.add("GET", "/readyz", [&db](const http::Request&) {
    try {
      auto row = db.query_one("SELECT MAX(version) FROM schema_migrations", {});
      std::int64_t version = row ? row->integer(0) : 0;
      // Only an older schema is refused; a higher version still counts as ready.
      if (version < schema_version()) {
        return http::error_response(503, "O banco ainda não tem o esquema desta versão.");
      }
      return http::json_response({{"status", "ok"}, {"schema_version", version}});
    } catch (const std::exception& e) {
      log::warn("not_ready", {{"error", e.what()}});
      return http::error_response(503, "O banco de dados não responde.");
    }
  });

  // The setting is copied at registration, while db and metrics are captured by reference and must
  // outlive the router.
  router.add(
      "GET", "/metrics", [&metrics, open = cfg.metrics_from_network](const http::Request& req) {
        if (!open && !direct_from_loopback(req)) {
          throw http::HttpError(403, "As métricas só respondem no próprio servidor.");
        }
        return http::bytes_response(metrics.render(), "text/plain; version=0.0.4; charset=utf-8");
      });
}

}  // namespace zavo::cloud
