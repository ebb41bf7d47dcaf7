// Turns the model's streamed pieces into `__stream__` events. Each event
// carries the whole text so far, so bursts are coalesced: the first piece
// after a quiet spell goes out at once, later ones at most every interval,
// and `flush` sends what is left when the answer ends.
#pragma once

#include <chrono>
#include <string>

#include "zavo/engine/host.hpp"

namespace zavo::engine::detail {

class StreamEmitter {
 public:
  using Clock = std::chrono::steady_clock;
  StreamEmitter(EventSink& sink, int turn, int max_turns,
                std::chrono::milliseconds interval = std::chrono::milliseconds(40))
      : sink_(sink), turn_(turn), max_turns_(max_turns), interval_(interval) {}

  void text(const std::string& piece) { add(text_, piece, false); }
  void thinking(const std::string& piece) { add(thinking_, piece, true); }
  void flush() {
    if (dirty_) send();
  }

 private:
  void add(std::string& buffer, const std::string& piece, bool pensando) {
    buffer += piece;
    chars_ += piece.size();
    pensando_ = pensando;
    dirty_ = true;
    if (Clock::now() - last_ >= interval_) send();
  }
  void send() {
    const std::string& shown = pensando_ ? thinking_ : text_;
    sink_.emit(json{{"tool_name", "__stream__"},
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
};

}  // namespace zavo::engine::detail
