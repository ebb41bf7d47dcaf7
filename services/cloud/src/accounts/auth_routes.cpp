#include "accounts/accounts.hpp"

namespace zavo::cloud {

void register_auth_routes(Router& r, AccountService& a) {
  r.add("POST", "/api/auth/register", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.register_user(parse_json_body(req), req.peer));
  });
  r.add("POST", "/api/auth/login", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.login(parse_json_body(req), req.peer));
  });
  r.add("GET", "/api/auth/me", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.me(a.require_user(req)));
  });
  r.add("GET", "/api/auth/termos",
        [&a](const ApiRequest&, const PathParams&) { return ApiResponse::of(a.terms()); });
  r.add("POST", "/api/auth/termos/aceite", [&a](const ApiRequest& req, const PathParams&) {
    auto u = a.require_user(req);
    return ApiResponse::of(a.accept_terms(u, parse_json_body(req)));
  });
  r.add("POST", "/api/auth/profile", [&a](const ApiRequest& req, const PathParams&) {
    auto u = a.require_user(req);
    return ApiResponse::of(a.complete_profile(u, parse_json_body(req)));
  });
  r.add("POST", "/api/auth/change-password", [&a](const ApiRequest& req, const PathParams&) {
    auto u = a.require_user(req);
    return ApiResponse::of(a.change_password(u, parse_json_body(req)));
  });
  r.add("POST", "/api/auth/account/delete", [&a](const ApiRequest& req, const PathParams&) {
    auto u = a.require_user(req);
    a.delete_account(u, parse_json_body(req));
    return ApiResponse::ok();
  });
  r.add("POST", "/api/auth/senha/esqueci", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.forgot_password(parse_json_body(req), req.peer));
  });
  r.add("POST", "/api/auth/senha/redefinir", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.reset_password(parse_json_body(req), req.peer));
  });
  r.add("GET", "/api/auth/google/start",
        [&a](const ApiRequest&, const PathParams&) { return ApiResponse::of(a.google_start()); });
  r.add("GET", "/api/auth/google/poll", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::of(a.google_poll(req.query_param("state")));
  });
  r.add("GET", "/api/auth/google/callback", [&a](const ApiRequest& req, const PathParams&) {
    return ApiResponse::bytes(a.google_callback(req.query_param("state"), req.query_param("code"),
                                                req.query_param("error")),
                              "text/html; charset=utf-8");
  });
}

}  // namespace zavo::cloud
