// HTTP/1.1 + WebSocket server on Boost.Beast behind a narrow interface.
//
// Usage:
//   zavo::http::Router router;
//   router.add("GET", "/api/items/{id}", [](const zavo::http::Request& r) {
//     return zavo::http::json_response({{"id", r.params.at("id")}});
//   });
//   zavo::http::Server server({.host = "127.0.0.1", .port = 8710},
//                             [&](const auto& r) { return router.dispatch(r); });
//   server.start();            // binds (port 0 picks a free one), serves on own threads
//   server.port();             // the bound port
//   server.stop();             // closes listener and every connection, joins
//
// A handler returns a Response, a StreamResponse (chunked body written from the
// connection's thread: SSE, JSON lines), a PushStream (chunked body fed from
// other threads, written by the shared event loop: fan-out of live events) or a
// WebSocketUpgrade. A thrown HttpError becomes {"detail": ...} with its status;
// any other exception a 500. Each request runs on its connection's own thread,
// so a handler may block; a pushed stream then leaves that thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "zavo/http.hpp"

namespace zavo::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  std::size_t max_body_bytes = 8u << 20;
  // At the cap a newcomer takes the slot of the connection that has waited
  // longest for a request; with none waiting it is turned away.
  std::size_t max_connections = 128;
  std::size_t max_websocket_message = 1u << 20;
  std::chrono::seconds idle_timeout{60};   // between requests of a keep-alive connection
  std::chrono::seconds write_timeout{30};  // a client that reads nothing for this long is dropped
  // Bytes a pushed stream may have queued; a client further behind is dropped.
  std::size_t max_stream_queue_bytes = 4u << 20;
  std::size_t stream_threads = 1;  // event-loop threads writing every pushed stream
};

class Server {
 public:
  Server(ServerOptions options, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void start();  // throws std::runtime_error when the address cannot be bound
  void stop();   // idempotent
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zavo::http
