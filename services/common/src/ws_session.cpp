// Must come first so that GCC uses the precompiled header.
#include "zavo_beast_pch.hpp"

#include "ws_session.hpp"

#include "zavo/log.hpp"

namespace zavo::http::detail {

// Call before the handshake, whose limit of 10 seconds is set here. After 60 idle seconds the
// connection counts as lost; with pings on, Beast first pings a quiet peer, so one that answers
// stays connected. A message above max_message makes the read fail, which ends the session.
template <class Stream>
void configure_websocket(Stream& ws, std::size_t max_message) {
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = std::chrono::seconds(60);
  timeouts.keep_alive_pings = true;
  ws.set_option(timeouts);
  ws.read_message_max(max_message);
}

template <class Stream>
BasicWsSession<Stream>::BasicWsSession(std::unique_ptr<net::io_context> ioc,
                                       std::unique_ptr<Stream> ws, std::size_t max_queued_bytes)
    : ioc_(std::move(ioc)), ws_(std::move(ws)), max_queued_bytes_(max_queued_bytes) {
  ws_->text(true);
}

template <class Stream>
BasicWsSession<Stream>::~BasicWsSession() = default;

// Blocks the calling thread until the connection ends; on_message runs on that thread. The first
// read is started before the loop, because run() returns at once without work. on_message is kept
// as a pointer for the length of this call only.
template <class Stream>
void BasicWsSession<Stream>::run(const std::function<void(std::string_view)>& on_message) {
  on_message_ = &on_message;
  do_read();
  ioc_->restart();
  ioc_->run();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    queued_bytes_ = 0;
  }
  // Work posted while the loop was ending holds a reference to this session;
  // run it now so nothing keeps the session (and its io_context) alive.
  drop_socket();
  // drop_socket() stopped the context, and poll() does nothing on a stopped one until restart().
  ioc_->restart();
  ioc_->poll();
  on_message_ = nullptr;
}

// run() does not set finished_; wait_closed() succeeds only after this call, even one made before
// the wait began.
template <class Stream>
void BasicWsSession<Stream>::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  finished_cv_.notify_all();
}

template <class Stream>
bool BasicWsSession<Stream>::wait_closed(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return finished_cv_.wait_for(lock, timeout, [this] { return finished_; });
}

template <class Stream>
void BasicWsSession<Stream>::do_read() {
  ws_->async_read(read_buffer_,
                  [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec) {
                      self->drop_socket();
                      return;
                    }
                    std::string message = beast::buffers_to_string(self->read_buffer_.data());
                    // async_read appends to the buffer, so without this the next message would
                    // begin with the current one.
                    self->read_buffer_.consume(self->read_buffer_.size());
                    if (self->on_message_ != nullptr && *self->on_message_) {
                      try {
                        (*self->on_message_)(message);
                      } catch (const std::exception& e) {
                        log::error("websocket_handler_failed", {{"error", e.what()}});
                      }
                    }
                    self->do_read();
                  });
}

// Leaves the stream alone, so other threads may call it: it queues and posts do_write to the loop.
// True means queued, not sent. With a limit of 1000 and 900 bytes waiting, a message of 200 is
// refused and closes the session.
template <class Stream>
bool BasicWsSession<Stream>::send_text(std::string message) {
  bool too_slow = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || closing_) return false;
    if (queued_bytes_ + message.size() > max_queued_bytes_) {
      too_slow = true;
    } else {
      queued_bytes_ += message.size();
      queue_.push_back(std::move(message));
      if (!writing_) {
        writing_ = true;
        net::post(*ioc_, [self = this->shared_from_this()] { self->do_write(); });
      }
    }
  }
  // close() locks mutex_ itself, so it must wait until the block above has released it.
  if (too_slow) {
    log::warn("websocket_peer_too_slow");
    close();
    return false;
  }
  return true;
}

template <class Stream>
void BasicWsSession<Stream>::do_write() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      writing_ = false;
      return;
    }
    if (queue_.empty()) {
      if (closing_) {
        // writing_ stays set: no write may start after the close frame.
        ws_->async_close(websocket::close_code::normal,
                         [self = this->shared_from_this()](beast::error_code ec) {
                           if (ec) self->drop_socket();
                         });
      } else {
        writing_ = false;
      }
      return;
    }
    // Moved to a member because net::buffer() only refers to the bytes, which must live until the
    // write completes.
    writing_now_ = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= writing_now_.size();
  }
  ws_->async_write(net::buffer(writing_now_),
                   [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                     if (ec) {
                       self->drop_socket();
                       return;
                     }
                     self->do_write();
                   });
}

// Messages already queued still go out: do_close leaves the close frame to do_write while writing_
// is set.
template <class Stream>
void BasicWsSession<Stream>::close() {
  std::lock_guard lock(mutex_);
  if (closed_ || closing_) return;
  closing_ = true;
  net::post(*ioc_, [self = this->shared_from_this()] { self->do_close(); });
}

template <class Stream>
void BasicWsSession<Stream>::do_close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || writing_) return;  // do_write sends the close frame after the queue
    writing_ = true;
  }
  ws_->async_close(websocket::close_code::normal,
                   [self = this->shared_from_this()](beast::error_code ec) {
                     if (ec) self->drop_socket();
                   });
}

// May be called repeatedly, as is_open() guards the socket and closed_ just stays set. Errors are
// ignored because the connection is given up anyway.
template <class Stream>
void BasicWsSession<Stream>::drop_socket() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  beast::error_code ignored;
  auto& socket = beast::get_lowest_layer(*ws_).socket();
  if (socket.is_open()) {
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }
  // The stream's keep-alive timer would otherwise hold run() until it fires.
  ioc_->stop();
}

// Turns false as soon as close() is called, even while the queue drains.
template <class Stream>
bool BasicWsSession<Stream>::is_open() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !closing_;
}

// The template bodies live in this source file, so another stream type needs its own instantiation
// here to link.
template class BasicWsSession<WsStream>;
template class BasicWsSession<TlsWsStream>;
template void configure_websocket(WsStream&, std::size_t);
template void configure_websocket(TlsWsStream&, std::size_t);

}  // namespace zavo::http::detail
