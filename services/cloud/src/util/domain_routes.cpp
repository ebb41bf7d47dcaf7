/*
 * Translates domain refusals into HTTP errors. add wraps each handler before giving it to the
 * router, so a DomainError leaves as an HttpError with the matching status and the same text,
 * while other exceptions pass through unchanged.
 */
#include "util/domain_routes.hpp"

#include "zavo/http.hpp"

namespace zavo::cloud {

int http_status(DomainError::Kind kind) {
  switch (kind) {
    case DomainError::Kind::invalid:
      return 400;
    case DomainError::Kind::not_signed_in:
      return 401;
    case DomainError::Kind::forbidden:
      return 403;
    case DomainError::Kind::not_found:
      return 404;
    case DomainError::Kind::conflict:
      return 409;
    case DomainError::Kind::too_many:
      return 429;
    case DomainError::Kind::unavailable:
      return 503;
  }
  // Reached only by a value outside the listed kinds.
  return 500;
}

void DomainRoutes::add(std::string method, const std::string& pattern, http::Handler handler) {
  router_.add(std::move(method), pattern,
              [handler = std::move(handler)](const http::Request& req) -> http::Reply {
                try {
                  return handler(req);
                } catch (const DomainError& e) {
                  throw http::HttpError(http_status(e.kind()), e.what());
                }
              });
}

}  // namespace zavo::cloud
