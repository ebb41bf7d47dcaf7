// Internal: pushed streams (PushStream) served by the shared event loop. Other
// threads only queue chunks; all socket work runs on the session's strand.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "beast_util.hpp"
#include "zavo/http.hpp"

namespace zavo::http::detail {

// The head of a chunked reply, the same for both kinds of stream.
bhttp::response<bhttp::empty_body> stream_head(int status, const Headers& headers);

class PushSession final : public std::enable_shared_from_this<PushSession> {
 public:
  struct Limits {
    std::size_t max_queued_bytes;
    std::chrono::seconds write_timeout;
  };

  // `socket` must run on the shared loop (on a strand of it when several
  // threads run the loop); `released` runs once on
  // the loop after the socket is closed and on_close has returned.
  PushSession(tcp::socket socket, PushStream reply, Limits limits, std::function<void()> released);

  // Runs on_open on the calling thread, then hands the stream to the loop.
  void open();

  bool push(std::string chunk);
  void finish();
  bool is_open() const;

 private:
  using Clock = std::chrono::steady_clock;

  void start();
  void pump();
  void write_chunk();
  void begin_write();
  void on_written(beast::error_code ec);
  void watch();
  void arm_tick(Clock::time_point at);
  void on_tick();
  void shut();

  tcp::socket socket_;
  // One timer for the write deadline and the heartbeat, moved only when it
  // must fire earlier: a write costs no timer operation.
  net::steady_timer timer_;
  PushStream reply_;
  Limits limits_;
  std::function<void()> released_;

  // Event loop only.
  bhttp::response<bhttp::empty_body> head_;
  std::optional<bhttp::response_serializer<bhttp::empty_body>> serializer_;
  std::string out_;
  std::size_t out_counted_ = 0;  // bytes of out_ that count against the queue cap
  std::array<char, 512> scratch_{};
  std::uint64_t timer_generation_ = 0;
  Clock::time_point write_started_;
  Clock::time_point last_output_;
  bool tick_armed_ = false;
  bool in_flight_ = false;  // a write is pending on the socket
  bool started_ = false;
  bool heartbeat_due_ = false;
  bool last_sent_ = false;
  bool shut_ = false;

  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;  // queued plus in flight
  bool writing_ = true;           // a write is in flight or scheduled (the head, at first)
  bool finishing_ = false;
  bool closed_ = false;
};

}  // namespace zavo::http::detail
