// Method + path routing with `{name}` segments ("/api/tasks/{id}/events").
#pragma once

#include <string>
#include <vector>

#include "zavo/http.hpp"

namespace zavo::http {

class Router {
 public:
  void add(std::string method, const std::string& pattern, Handler handler);

  // Routes a request: 404 for an unknown path, 405 for a known path with
  // another method (both as JSON errors).
  Reply dispatch(const Request& request) const;

 private:
  struct Route {
    std::string method;
    std::vector<std::string> segments;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace zavo::http
