#include "http_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "zavo/json_http.hpp"
#include "zavo/log.hpp"
#include "zavo/security.hpp"
#include "zavo/server.hpp"

namespace zavo::cloud {

namespace {

constexpr auto kKeepAlive = std::chrono::seconds(15);
// How soon a client that left is noticed while its answer is quiet, so that
// the work behind the answer (a model's stream) stops with it.
constexpr auto kGonePoll = std::chrono::milliseconds(250);

// The test payment provider's page posts its form from this service's own
// origin, which the interface's origin list does not hold.
bool payment_page_form(const http::Request& req) {
  const std::string origin = req.header("Origin");
  const std::string host = req.header("Host");
  return req.path.rfind("/api/pagar/", 0) == 0 && !host.empty() &&
         (origin == "http://" + host || origin == "https://" + host);
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

ApiRequest to_api(const http::Request& in) {
  ApiRequest out;
  out.method = in.method;
  out.path = http::percent_decode(in.path, false);
  out.query = in.query;
  for (const auto& [name, value] : in.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    out.headers[lower] = value;
  }
  out.body = in.body;
  out.peer = in.peer_address;
  return out;
}

// Pumps a StreamBody whose stop() may wait (an answer produced on its own
// thread) into the connection: the body's writer may be called on any
// thread, the socket is written only here.
void pump(const std::shared_ptr<StreamBody>& body, http::StreamWriter& out) {
  struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> items;
    bool closed = false;
  };
  auto q = std::make_shared<Queue>();
  body->start(
      [q](std::string chunk) {
        std::lock_guard lock(q->mutex);
        q->items.push_back(std::move(chunk));
        q->cv.notify_one();
      },
      [q] {
        std::lock_guard lock(q->mutex);
        q->closed = true;
        q->cv.notify_one();
      });
  const std::string heartbeat = body->heartbeat();
  bool ok = out.write(heartbeat);
  auto next_heartbeat = std::chrono::steady_clock::now() + kKeepAlive;
  while (ok) {
    std::deque<std::string> batch;
    bool closed = false;
    {
      std::unique_lock lock(q->mutex);
      q->cv.wait_for(lock, kGonePoll, [&] { return !q->items.empty() || q->closed; });
      batch.swap(q->items);
      closed = q->closed;
    }
    // A client that left is written nothing more: what it was written is what it got.
    if (out.client_gone()) break;
    const auto now = std::chrono::steady_clock::now();
    if (batch.empty() && !closed) {
      if (now >= next_heartbeat) {
        ok = out.write(heartbeat);
        next_heartbeat = now + kKeepAlive;
      }
      continue;
    }
    std::string joined;
    for (auto& b : batch) joined += b;
    ok = out.write(joined);
    if (ok) body->written(joined.size());
    next_heartbeat = now + kKeepAlive;
    if (closed) break;
  }
  body->stop();
}

// An event-driven body goes to the server's event loop: its writer only queues,
// so a publisher delivering to many streams never waits on a socket.
http::PushStream pushed(const std::shared_ptr<StreamBody>& body) {
  http::PushStream s;
  s.heartbeat = body->heartbeat();
  s.heartbeat_interval = kKeepAlive;
  s.on_open = [body](const std::shared_ptr<http::StreamSink>& sink) {
    body->start([sink](std::string chunk) { sink->push(std::move(chunk)); },
                [sink] { sink->finish(); });
  };
  s.on_close = [body] { body->stop(); };
  return s;
}

}  // namespace

struct CloudHttpServer::Impl {
  CloudApp& app;
  std::string host;
  http::OriginPolicy origins{http::interface_origins()};
  std::unique_ptr<http::Server> server;
  std::atomic<std::uint16_t> port{0};

  Impl(CloudApp& a, std::string h) : app(a), host(std::move(h)) {}

  http::Reply channel_upgrade(const http::Request& req) {
    std::string auth = req.header("Authorization");
    std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
    auto user = app.accounts().authenticate(token);
    if (!user) {
      log::warn("channel_refused", {{"peer", req.peer_address}});
      return http::error_response(401, "Token recusado: entre de novo no Zavo.");
    }
    struct LinkState {
      std::shared_ptr<WorkerLink> link;
    };
    auto state = std::make_shared<LinkState>();
    std::string user_id = user->id;
    http::WebSocketUpgrade up;
    up.handlers.on_open = [this, state,
                           user_id](const std::shared_ptr<http::WebSocketConnection>& conn) {
      std::weak_ptr<http::WebSocketConnection> weak = conn;
      state->link = std::make_shared<WorkerLink>([weak](std::string msg) {
        auto c = weak.lock();
        return c && c->send_text(std::move(msg));
      });
      app.channel().attach(user_id, state->link);
    };
    up.handlers.on_message = [state](std::string_view msg) {
      if (state->link) state->link->on_message(msg);
    };
    up.handlers.on_close = [this, state, user_id] {
      if (!state->link) return;
      state->link->closed();
      app.channel().detach(user_id, state->link);
    };
    return up;
  }

  http::Reply handle(const http::Request& req) {
    http::Reply reply = route(req);
    if (auto* headers = http::headers_of(reply)) origins.decorate(req, *headers);
    return reply;
  }

  http::Reply route(const http::Request& req) {
    if (is_loopback_host(host) && !http::host_is_loopback(req, port.load())) {
      return http::error_response(403, "Host não permitido.");
    }
    if (!payment_page_form(req)) {
      if (auto screened = origins.screen(req)) return *screened;
    }
    if (req.path == "/api/worker/canal" && req.method == "GET") return channel_upgrade(req);
    ApiResponse res = app.handle(to_api(req));
    if (res.stream && res.stream->event_driven()) {
      http::PushStream s = pushed(res.stream);
      s.status = res.status;
      s.headers["Content-Type"] = res.content_type;
      for (const auto& [k, v] : res.headers) s.headers[k] = v;
      return s;
    }
    if (res.stream) {
      http::StreamResponse s;
      s.status = res.status;
      s.headers["Content-Type"] = res.content_type;
      for (const auto& [k, v] : res.headers) s.headers[k] = v;
      s.produce = [body = res.stream](http::StreamWriter& out) { pump(body, out); };
      return s;
    }
    http::Response out;
    out.status = res.status;
    if (!res.content_type.empty()) out.headers["Content-Type"] = res.content_type;
    for (const auto& [k, v] : res.headers) out.headers[k] = v;
    out.body = std::move(res.body);
    return out;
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
