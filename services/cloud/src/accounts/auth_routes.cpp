/*
 * Resolves the session behind a request and binds the /api/auth paths to AccountService. Each
 * handler is a thin adapter: it reads the JSON body, query values or peer address, calls one
 * service method and wraps the result as a reply. Handlers that act on an existing account go
 * through require_user, which throws a 401 before the service method runs. The lambdas hold the
 * service by reference, so it must outlive the router.
 */
#include "accounts/accounts.hpp"
#include "util/domain_routes.hpp"
#include "util/text.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

// The HTTP edge of the accounts: the session a request comes with.
AuthUser AccountService::require_user(const http::Request& req, bool allow_query) {
  // Stays empty when the request carries no usable token; the empty string is then passed to
  // authenticate like any other.
  std::string token;
  std::string auth = req.header("authorization");
  // "Bearer " is 7 characters, so a header with nothing after it fails the size test. Just these
  // two spellings of the scheme are matched; "BEARER x" is not.
  if (auth.size() > 7 &&
      (auth.compare(0, 7, "Bearer ") == 0 || auth.compare(0, 7, "bearer ") == 0)) {
    token = trim(auth.substr(7));
  } else if (allow_query) {
    // Read only when there is no bearer header, so a header with a stale token is not rescued by a
    // good one in the query.
    token = req.query_value("token").value_or("");
  }
  auto user = authenticate(token);
  if (!user) throw http::HttpError(401, "Sessão inválida ou expirada. Entre novamente.");
  return *user;
}

void register_auth_routes(http::Router& router, AccountService& a) {
  DomainRoutes r(router);
  r.add("POST", "/api/auth/register", [&a](const http::Request& req) {
    return http::json_response(a.register_user(http::parse_json_object(req), req.peer_address));
  });
  r.add("POST", "/api/auth/login", [&a](const http::Request& req) {
    return http::json_response(a.login(http::parse_json_object(req), req.peer_address));
  });
  r.add("GET", "/api/auth/me",
        [&a](const http::Request& req) { return http::json_response(a.me(a.require_user(req))); });
  r.add("GET", "/api/auth/termos",
        [&a](const http::Request&) { return http::json_response(a.terms()); });
  r.add("POST", "/api/auth/termos/aceite", [&a](const http::Request& req) {
    // The session is resolved before the body is parsed, so a caller without one gets the 401
    // whatever the body holds.
    auto u = a.require_user(req);
    return http::json_response(a.accept_terms(u, http::parse_json_object(req)));
  });
  r.add("POST", "/api/auth/profile", [&a](const http::Request& req) {
    auto u = a.require_user(req);
    return http::json_response(a.complete_profile(u, http::parse_json_object(req)));
  });
  r.add("POST", "/api/auth/change-password", [&a](const http::Request& req) {
    auto u = a.require_user(req);
    return http::json_response(a.change_password(u, http::parse_json_object(req)));
  });
  r.add("POST", "/api/auth/account/delete", [&a](const http::Request& req) {
    auto u = a.require_user(req);
    // Returns nothing to send back; a refusal has to arrive as an exception, so the line below is
    // reached only when the call completed.
    a.delete_account(u, http::parse_json_object(req));
    return http::json_response({{"ok", true}});
  });
  r.add("POST", "/api/auth/senha/esqueci", [&a](const http::Request& req) {
    return http::json_response(a.forgot_password(http::parse_json_object(req), req.peer_address));
  });
  r.add("POST", "/api/auth/senha/redefinir", [&a](const http::Request& req) {
    return http::json_response(a.reset_password(http::parse_json_object(req), req.peer_address));
  });
  r.add("GET", "/api/auth/google/start",
        [&a](const http::Request&) { return http::json_response(a.google_start()); });
  r.add("GET", "/api/auth/google/poll", [&a](const http::Request& req) {
    return http::json_response(a.google_poll(req.query_value("state").value_or("")));
  });
  r.add("GET", "/api/auth/google/callback", [&a](const http::Request& req) {
    // The user's browser lands here from Google's redirect, hence an HTML page instead of JSON. An
    // absent parameter becomes an empty string, so the service can tell a refusal (`error`) from a
    // grant (`code`).
    return http::bytes_response(a.google_callback(req.query_value("state").value_or(""),
                                                  req.query_value("code").value_or(""),
                                                  req.query_value("error").value_or("")),
                                "text/html; charset=utf-8");
  });
}

}  // namespace zavo::cloud
