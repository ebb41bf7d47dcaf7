// Internal: one WebSocket (server or client side) driven by a private
// io_context on the thread that calls run(); other threads only queue work.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "beast_util.hpp"
#include "zavo/client.hpp"

namespace zavo::http::detail {

// `Stream` is a plain or a TLS WebSocket stream.
template <class Stream>
class BasicWsSession final : public WebSocketClient,
                             public std::enable_shared_from_this<BasicWsSession<Stream>> {
 public:
  // `ws` must have been created on `ioc`.
  BasicWsSession(std::unique_ptr<net::io_context> ioc, std::unique_ptr<Stream> ws,
                 std::size_t max_queued_bytes);
  ~BasicWsSession() override;

  // Read loop; returns once the socket is closed (by either side).
  void run(const std::function<void(std::string_view)>& on_message);
  void finish();  // marks the session finished for wait_closed()

  bool send_text(std::string message) override;
  void close() override;
  bool is_open() const override;
  bool wait_closed(std::chrono::milliseconds timeout) override;

 private:
  void do_read();
  void do_write();
  void do_close();
  void drop_socket();

  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<Stream> ws_;
  std::size_t max_queued_bytes_;
  beast::flat_buffer read_buffer_;
  std::string writing_now_;
  const std::function<void(std::string_view)>* on_message_ = nullptr;

  mutable std::mutex mutex_;
  std::condition_variable finished_cv_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool closed_ = false;
  bool finished_ = false;
};

using WsSession = BasicWsSession<WsStream>;
using TlsWsSession = BasicWsSession<TlsWsStream>;

// Options used on both sides: pings keep idle links alive and detect dead peers.
template <class Stream>
void configure_websocket(Stream& ws, std::size_t max_message);

}  // namespace zavo::http::detail
