#include "http_server.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <type_traits>
#include <variant>

#include "http_compression.hpp"
#include "zavo/json_http.hpp"
#include "zavo/security.hpp"
#include "zavo/server.hpp"

namespace zavo::cloud {

namespace {

// The test payment provider's page posts its form from this service's own
// origin, which the interface's origin list does not hold.
bool payment_page_form(const http::Request& req) {
  const std::string origin = req.header("Origin");
  const std::string host = req.header("Host");
  return req.path.rfind("/api/pagar/", 0) == 0 && !host.empty() &&
         (origin == "http://" + host || origin == "https://" + host);
}

// Methods outside the service's own become one label.
std::string known_method(const std::string& m) {
  for (const char* k : {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"}) {
    if (m == k) return m;
  }
  return "other";
}

int status_of(const http::Reply& reply) {
  return std::visit(
      [](const auto& r) -> int {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, http::WebSocketUpgrade>) {
          return 101;
        } else {
          return r.status;
        }
      },
      reply);
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

}  // namespace

struct CloudHttpServer::Impl {
  CloudApp& app;
  std::string host;
  http::OriginPolicy origins{http::interface_origins()};
  std::unique_ptr<http::Server> server;
  std::atomic<std::uint16_t> port{0};

  Impl(CloudApp& a, std::string h) : app(a), host(std::move(h)) {}

  http::Reply handle(const http::Request& req) {
    const auto started = std::chrono::steady_clock::now();
    http::Reply reply = route(req);
    if (auto* headers = http::headers_of(reply)) origins.decorate(req, *headers);
    compress_reply(req, reply);
    count_stream(reply);
    const std::string pattern = app.router().pattern_of(req.path);
    app.metrics().observe_request(
        known_method(req.method), pattern.empty() ? "unmatched" : pattern, status_of(reply),
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return reply;
  }

  // An event stream counts as open from its answer until its end, whatever ends it.
  void count_stream(http::Reply& reply) {
    auto* push = std::get_if<http::PushStream>(&reply);
    if (push == nullptr) return;
    Metrics& metrics = app.metrics();
    metrics.stream_opened();
    push->on_close = [inner = std::move(push->on_close), &metrics] {
      metrics.stream_closed();
      if (inner) inner();
    };
  }

  http::Reply route(const http::Request& req) {
    if (is_loopback_host(host) && !http::host_is_loopback(req, port.load())) {
      return http::error_response(403, "Host não permitido.");
    }
    if (!payment_page_form(req)) {
      if (auto screened = origins.screen(req)) return *screened;
    }
    return app.router().dispatch(req);
  }
};

CloudHttpServer::CloudHttpServer(CloudApp& app, std::string host, std::uint16_t port)
    : impl_(std::make_unique<Impl>(app, host)) {
  http::ServerOptions opts;
  opts.host = std::move(host);
  opts.port = port;
  // Each open event stream holds a connection.
  opts.max_connections = 4096;
  // Pushing one event to a thousand streams is a thousand sends: every core
  // takes a share.
  opts.stream_threads = std::max(1U, std::thread::hardware_concurrency());
  opts.idle_timeout = std::chrono::seconds(75);
  // Routes that take larger bodies (a message with images) say so themselves.
  opts.body_limit = [&router = app.router()](std::string_view method, std::string_view path) {
    return router.body_limit(method, path);
  };
  opts.decorate_refusal = [impl = impl_.get()](const http::Request& head, http::Headers& headers) {
    impl->origins.decorate(head, headers);
  };
  impl_->server = std::make_unique<http::Server>(
      opts, [impl = impl_.get()](const http::Request& r) { return impl->handle(r); });
}

CloudHttpServer::~CloudHttpServer() { stop(); }

void CloudHttpServer::start() {
  impl_->server->start();
  impl_->port = impl_->server->port();
}

void CloudHttpServer::stop() { impl_->server->stop(); }

std::uint16_t CloudHttpServer::port() const { return impl_->port.load(); }

}  // namespace zavo::cloud
