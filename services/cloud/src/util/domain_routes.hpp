// Routes over domain code: a DomainError thrown by a handler becomes the
// HTTP answer of its kind, with its text as the `detail`.
#pragma once

#include <string>

#include "util/domain_error.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

int http_status(DomainError::Kind kind);

class DomainRoutes {
 public:
  explicit DomainRoutes(http::Router& router) : router_(router) {}
  void add(std::string method, const std::string& pattern, http::Handler handler);

 private:
  http::Router& router_;
};

}  // namespace zavo::cloud
