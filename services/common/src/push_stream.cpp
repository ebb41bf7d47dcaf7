// Must come first so that GCC uses the precompiled header.
#include "zavo_beast_pch.hpp"

#include "push_stream.hpp"

#include "zavo/log.hpp"

namespace zavo::http::detail {

namespace {

// What handlers get: it does not keep a finished session (or its socket) alive.
class Sink final : public StreamSink {
 public:
  // The session is held weakly, so a push after it has gone returns false, just as on a closed
  // stream.
  explicit Sink(std::weak_ptr<PushSession> session) : session_(std::move(session)) {}

  bool push(std::string chunk) override {
    auto session = session_.lock();
    return session && session->push(std::move(chunk));
  }
  void finish() override {
    if (auto session = session_.lock()) session->finish();
  }
  bool is_open() const override {
    auto session = session_.lock();
    return session && session->is_open();
  }

 private:
  std::weak_ptr<PushSession> session_;
};

}  // namespace

// The length is unknown in advance, hence chunked coding. Cache-Control is set after the handler's
// own headers, so no-cache replaces any value given there.
bhttp::response<bhttp::empty_body> stream_head(int status, const Headers& headers) {
  bhttp::response<bhttp::empty_body> head{static_cast<bhttp::status>(status), 11};
  for (const auto& [name, value] : headers) head.set(name, value);
  head.set(bhttp::field::cache_control, "no-cache");
  head.keep_alive(false);
  head.chunked(true);
  return head;
}

// Members initialise in declaration order, which this relies on: timer_ takes its executor from
// the socket already moved in, and head_ is built from the stored reply_. A configured heartbeat
// is due from the start, so it becomes the first chunk after the head.
PushSession::PushSession(tcp::socket socket, PushStream reply, Limits limits,
                         std::function<void()> released)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      reply_(std::move(reply)),
      limits_(limits),
      released_(std::move(released)),
      head_(stream_head(reply_.status, reply_.headers)),
      heartbeat_due_(!reply_.heartbeat.empty()) {}

// Chunks pushed from inside on_open only queue up: writing_ starts true, so nothing is pumped
// until the head is written. If on_open throws, the stream is finished rather than cut, so the
// client still gets a complete reply.
void PushSession::open() {
  if (reply_.on_open) {
    try {
      reply_.on_open(std::make_shared<Sink>(weak_from_this()));
    } catch (const std::exception& e) {
      log::error("stream_producer_failed", {{"error", e.what()}});
      finish();
    }
  }
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->start(); });
}

void PushSession::start() {
  started_ = true;
  bool dropped = false;
  {
    std::lock_guard lock(mutex_);
    dropped = closed_;
  }
  if (dropped) {  // too slow already while on_open ran: nothing is written
    shut();
    return;
  }
  serializer_.emplace(head_);
  watch();
  begin_write();
  bhttp::async_write_header(
      socket_, *serializer_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
}

// With a cap of 100 and 60 bytes queued or in flight, 40 more fit exactly, while 50 would make
// 110: the backlog is discarded and the session closed. With nothing waiting, even 500 bytes are
// accepted.
bool PushSession::push(std::string chunk) {
  // A zero-length chunk marks the end of a chunked body, so an empty string must not reach the
  // queue.
  if (chunk.empty()) return is_open();
  bool kick = false;
  bool too_slow = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || finishing_) return false;
    // One chunk larger than the cap still goes out when nothing else waits.
    if (queued_bytes_ > 0 && queued_bytes_ + chunk.size() > limits_.max_queued_bytes) {
      too_slow = true;
      closed_ = true;
      queue_.clear();
      queued_bytes_ = 0;
    } else {
      queued_bytes_ += chunk.size();
      queue_.push_back(std::move(chunk));
      // Whoever holds writing_ pumps again when its write completes, so a pump is posted only on
      // the change from idle. A second one would start overlapping writes on the socket.
      kick = !writing_;
      writing_ = true;
    }
  }
  if (too_slow) {
    log::warn("stream_peer_too_slow");
    net::post(socket_.get_executor(), [self = shared_from_this()] { self->shut(); });
    return false;
  }
  if (kick) net::post(socket_.get_executor(), [self = shared_from_this()] { self->pump(); });
  return true;
}

// What is queued still goes out first: pump() looks at finishing_ only once the queue is empty.
void PushSession::finish() {
  {
    std::lock_guard lock(mutex_);
    if (closed_ || finishing_) return;
    finishing_ = true;
    if (writing_) return;  // the write in progress picks it up
    writing_ = true;
  }
  net::post(socket_.get_executor(), [self = shared_from_this()] { self->pump(); });
}

bool PushSession::is_open() const {
  std::lock_guard lock(mutex_);
  return !closed_ && !finishing_;
}

// Writes what is due next; called with writing_ set.
void PushSession::pump() {
  if (shut_) return;
  if (heartbeat_due_) {
    heartbeat_due_ = false;
    out_ = reply_.heartbeat;
    // Heartbeat bytes never entered queued_bytes_, so on_written() must subtract nothing for them.
    out_counted_ = 0;
    write_chunk();
    return;
  }
  bool dropped = false;
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    if (closed_) {
      dropped = true;
    } else if (!queue_.empty()) {
      // Everything queued goes out as one chunk: one write per wake-up.
      if (queue_.size() == 1) {
        out_ = std::move(queue_.front());
      } else {
        out_.clear();
        out_.reserve(queued_bytes_);
        for (const auto& chunk : queue_) out_ += chunk;
      }
      // queued_bytes_ is left as it is until on_written(), so bytes in flight keep counting
      // against the cap.
      queue_.clear();
      out_counted_ = out_.size();
    } else if (finishing_) {
      last = true;
    } else {
      writing_ = false;
    }
  }
  if (dropped) {
    shut();
  } else if (last) {
    last_sent_ = true;
    begin_write();
    net::async_write(
        socket_, bhttp::make_chunk_last(),
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  } else if (!out_.empty()) {
    write_chunk();
  } else if (!reply_.heartbeat.empty()) {
    arm_tick(last_output_ + reply_.heartbeat_interval);
  }
}

void PushSession::write_chunk() {
  begin_write();
  net::async_write(
      socket_, bhttp::make_chunk(net::buffer(out_)),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
}

void PushSession::begin_write() {
  in_flight_ = true;
  write_started_ = Clock::now();
  arm_tick(write_started_ + limits_.write_timeout);
}

void PushSession::on_written(beast::error_code ec) {
  in_flight_ = false;
  last_output_ = Clock::now();
  if (shut_) return;
  if (ec || last_sent_) {
    shut();
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // push() may have dropped the backlog and zeroed the count during this write. With 60 bytes in
    // flight and a count of 0, min gives 0 where a plain subtraction would wrap round.
    queued_bytes_ -= std::min(queued_bytes_, out_counted_);
  }
  out_.clear();
  out_counted_ = 0;
  pump();
}

// The client sends nothing more after its request: any end of its side (or a
// reset) means it left, noticed at once instead of at the next write.
void PushSession::watch() {
  socket_.async_read_some(net::buffer(scratch_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                              self->shut();
                              return;
                            }
                            self->watch();
                          });
}

// A tick already due sooner is left alone, since on_tick() works out the real deadline again. If
// it is armed for second 5, a request for second 30 changes nothing; the tick at 5 then re-arms
// for 30.
void PushSession::arm_tick(Clock::time_point at) {
  if (tick_armed_ && timer_.expiry() <= at) return;
  tick_armed_ = true;
  // Moving the timer cancels the earlier wait, but its handler may already be queued; the outdated
  // number makes it return without touching tick_armed_.
  auto generation = ++timer_generation_;
  timer_.expires_at(at);
  timer_.async_wait([self = shared_from_this(), generation](beast::error_code ec) {
    if (generation != self->timer_generation_) return;  // moved or shut
    self->tick_armed_ = false;
    if (!ec && !self->shut_) self->on_tick();
  });
}

void PushSession::on_tick() {
  auto now = Clock::now();
  if (in_flight_) {
    auto deadline = write_started_ + limits_.write_timeout;
    if (now < deadline) {
      arm_tick(deadline);
      return;
    }
    log::warn("stream_write_timeout");
    shut();
    return;
  }
  if (reply_.heartbeat.empty()) return;
  auto due = last_output_ + reply_.heartbeat_interval;
  if (now < due) {
    arm_tick(due);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // A write about to start re-arms the timer itself.
    if (closed_ || writing_) return;
    // Claims the writer's role under the lock, so a push() arriving now queues its chunk and posts
    // no second pump.
    writing_ = true;
  }
  heartbeat_due_ = true;
  pump();
}

// The one way out: closes the socket, then tells the producer and the server.
void PushSession::shut() {
  if (shut_) return;
  if (!started_) {
    std::lock_guard lock(mutex_);
    closed_ = true;  // start() comes next on this strand and ends here
    return;
  }
  shut_ = true;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
    queued_bytes_ = 0;
  }
  ++timer_generation_;
  timer_.cancel();
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  reply_.on_open = nullptr;
  // Called with the mutex free, since on_close may ask the sink is_open(), which locks it. The
  // exchange empties the member first, so the callback runs at most once.
  if (auto on_close = std::exchange(reply_.on_close, nullptr)) {
    try {
      on_close();
    } catch (const std::exception& e) {
      log::error("stream_close_failed", {{"error", e.what()}});
    }
  }
  if (auto released = std::exchange(released_, nullptr)) released();
}

}  // namespace zavo::http::detail
