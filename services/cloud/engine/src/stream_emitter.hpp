// Turns the model's streamed pieces into `__stream__` events. Each event
// carries the whole text so far, so bursts are coalesced: the first piece
// after a quiet spell goes out at once, later ones at most every interval.
// A piece held back goes out when its interval ends even if the model then
// pauses, and `flush` sends what is left when the answer ends.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "zavo/engine/event_markers.hpp"
#include "zavo/engine/host.hpp"

namespace zavo::engine::detail {

class StreamEmitter {
 public:
  using Clock = std::chrono::steady_clock;
  StreamEmitter(EventSink& sink, int turn, int max_turns,
                std::chrono::milliseconds interval = std::chrono::milliseconds(40))
      : sink_(sink), turn_(turn), max_turns_(max_turns), interval_(interval), trailing_([this] {
          send_held_pieces();
        }) {}

  ~StreamEmitter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    trailing_.join();
  }
  StreamEmitter(const StreamEmitter&) = delete;
  StreamEmitter& operator=(const StreamEmitter&) = delete;

  void text(const std::string& piece) { add(text_, piece, false); }
  void thinking(const std::string& piece) { add(thinking_, piece, true); }
  // The answer starts over: what was shown of it is dropped.
  void restart() {
    std::lock_guard lock(mutex_);
    text_.clear();
    thinking_.clear();
    chars_ = 0;
    dirty_ = true;
  }
  void flush() {
    std::lock_guard lock(mutex_);
    if (dirty_) send();
  }

 private:
  void add(std::string& buffer, const std::string& piece, bool pensando) {
    std::lock_guard lock(mutex_);
    buffer += piece;
    chars_ += piece.size();
    pensando_ = pensando;
    dirty_ = true;
    if (Clock::now() - last_ >= interval_) {
      send();
    } else {
      wake_.notify_one();
    }
  }

  // Sends a held piece once its interval is over.
  void send_held_pieces() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (!dirty_) {
        wake_.wait(lock);
      } else if (Clock::now() >= last_ + interval_) {
        send();
      } else {
        wake_.wait_until(lock, last_ + interval_);
      }
    }
  }

  void send() {
    const std::string& shown = pensando_ ? thinking_ : text_;
    sink_.emit(json{{"tool_name", markers::kStream},
                    {"status", "running"},
                    {"verb_human", pensando_ ? "Pensando" : "Gerando resposta"},
                    {"detail",
                     {{"text", shown},
                      {"pensando", pensando_},
                      {"turn", turn_},
                      {"max_turns", max_turns_},
                      {"chars_received", chars_}}}});
    last_ = Clock::now();
    dirty_ = false;
  }

  EventSink& sink_;
  int turn_;
  int max_turns_;
  std::chrono::milliseconds interval_;
  std::string text_;
  std::string thinking_;
  std::size_t chars_ = 0;
  bool pensando_ = false;
  bool dirty_ = false;
  Clock::time_point last_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread trailing_;  // last: starts once everything above exists
};

}  // namespace zavo::engine::detail
