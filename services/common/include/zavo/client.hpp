// Minimal HTTP and WebSocket clients for service-to-service links and tests:
// http:// and ws://, and https:// and wss:// with the peer's certificate
// checked against the system's trusted authorities and the host name.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "zavo/http.hpp"

namespace zavo::http {

struct ClientResponse {
  int status = 0;
  Headers headers;
  std::string body;
};

// Transport failure (refused, timed out, bad URL). A non-2xx status is not an error.
class ClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `url` is "http[s]://host:port/path?query". Host header is set from the URL unless
// `headers` has one. Bodies larger than `max_body_bytes` fail.
ClientResponse request(const std::string& method, const std::string& url,
                       const Headers& headers = {}, const std::string& body = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(30),
                       std::size_t max_body_bytes = 64u << 20);

// Bytes of the body received so far, and the announced total (0 when unknown).
using Progress = std::function<void(std::size_t received, std::size_t total)>;

// A GET like `request`, reporting progress as the body arrives; `idle_timeout`
// bounds the connection and each wait for more data, not the whole transfer.
ClientResponse download(const std::string& url, const Headers& headers, const Progress& on_progress,
                        std::chrono::milliseconds idle_timeout, std::size_t max_body_bytes);

// The handshake was answered with a non-101 status (e.g. 401 for a refused token).
class HandshakeRefused : public ClientError {
 public:
  HandshakeRefused(int status, const std::string& what) : ClientError(what), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

class WebSocketClient : public WebSocketConnection {
 public:
  // Connects and completes the handshake, then reads on an own thread and calls
  // `on_message` for every frame and `on_close` once when the link ends.
  // Throws ClientError / HandshakeRefused.
  static std::shared_ptr<WebSocketClient> connect(
      const std::string& url, const Headers& headers,
      std::function<void(std::string_view)> on_message, std::function<void()> on_close,
      std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits until the reader thread has ended and `on_close` has returned. Do not
  // call it from inside the callbacks.
  virtual bool wait_closed(std::chrono::milliseconds timeout) = 0;
};

}  // namespace zavo::http
