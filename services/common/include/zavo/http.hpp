// Plain HTTP data types shared by the server layer and its users. Nothing here
// pulls in Boost: services include only these narrow headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace zavo::http {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// Header names compare case-insensitively; one value per name.
using Headers = std::map<std::string, std::string, CaseInsensitiveLess>;

struct Request {
  std::string method;                         // "GET", "POST", ...
  std::string path;                           // raw path, no query (percent escapes kept)
  std::map<std::string, std::string> query;   // decoded query values (last one wins)
  std::map<std::string, std::string> params;  // decoded `{name}` segments filled by Router
  Headers headers;
  std::string body;
  std::string peer_address;
  uint16_t peer_port = 0;

  // Header value, or empty when absent.
  std::string header(std::string_view name) const;
  std::optional<std::string> query_value(const std::string& name) const;
};

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
};

// Thrown by handlers to answer `status` with the JSON body {"detail": detail}.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, const std::string& detail) : std::runtime_error(detail), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Writes a chunked body piece by piece (server-sent events, JSON lines).
class StreamWriter {
 public:
  virtual ~StreamWriter() = default;
  // Sends one chunk at once; false once the client has gone (stop producing).
  virtual bool write(std::string_view data) = 0;
  // True when the peer closed its side; cheap, never blocks.
  virtual bool client_gone() = 0;
};

struct StreamResponse {
  int status = 200;
  Headers headers;
  // Runs on the connection's own thread; returns when the stream is complete.
  std::function<void(StreamWriter&)> produce;
};

// The feeding end of a PushStream; safe and cheap from any thread (it only
// queues: the server's event loop does the writing), so a publisher may call
// it while holding its own locks.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Queues one chunk; false once the stream has ended. A client that lets more
  // than ServerOptions::max_stream_queue_bytes pile up is dropped.
  virtual bool push(std::string chunk) = 0;
  // Ends the body after the chunks already queued.
  virtual void finish() = 0;
  virtual bool is_open() const = 0;
};

// A chunked body pushed by other threads (publisher callbacks) and written by
// a few shared event-loop threads: an open stream holds no thread of its own.
struct PushStream {
  int status = 200;
  Headers headers;
  // Written first and again after `heartbeat_interval` without output; none when empty.
  std::string heartbeat;
  std::chrono::milliseconds heartbeat_interval{std::chrono::seconds(15)};
  // Runs once on the request's thread before anything is written; may push at once.
  std::function<void(std::shared_ptr<StreamSink>)> on_open;
  // Runs once on the event loop when the stream has ended for any reason (finished,
  // client gone or too slow, write time-out, server stop). Must not block.
  std::function<void()> on_close;
};

// One accepted WebSocket; safe to use from any thread.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  // Queues one text frame; false when the socket is closed or the peer is too slow.
  virtual bool send_text(std::string message) = 0;
  virtual void close() = 0;
  virtual bool is_open() const = 0;
};

struct WebSocketHandlers {
  std::function<void(std::shared_ptr<WebSocketConnection>)> on_open;
  // Runs on the connection's thread, one message at a time.
  std::function<void(std::string_view message)> on_message;
  std::function<void()> on_close;  // once, after the socket is gone
};

// Answer a request with this to upgrade it to a WebSocket.
struct WebSocketUpgrade {
  WebSocketHandlers handlers;
  // The subprotocol chosen among the client's offer (Sec-WebSocket-Protocol);
  // a browser drops the socket when it offered some and none is chosen.
  std::string protocol = {};
};

using Reply = std::variant<Response, StreamResponse, PushStream, WebSocketUpgrade>;
using Handler = std::function<Reply(const Request&)>;

// Headers of a plain or streamed reply; null for an upgrade.
Headers* headers_of(Reply& reply);

// A plain answer of `content_type` (a file, a page).
Response bytes_response(std::string body, const std::string& content_type, int status = 200);

std::string percent_decode(std::string_view text, bool plus_as_space);
std::map<std::string, std::string> parse_query(std::string_view query);
std::string_view status_text(int status);

}  // namespace zavo::http
