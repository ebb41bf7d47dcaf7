/*
 * Turns pieces of command output into "running" events spaced by an interval. A piece that arrives
 * late enough is sent at once on the caller's thread; an earlier one is held until the background
 * thread finds the interval over. Both paths call send() under one mutex, which guards the tail,
 * the counters and the flags.
 */
#include "tools/command_feed.hpp"

namespace zavo::engine::detail {

CommandFeed::CommandFeed(EventSink& sink, std::string tool_name, std::string verb_human,
                         std::chrono::milliseconds interval, std::size_t tail_bytes)
    : sink_(sink),
      tool_name_(std::move(tool_name)),
      verb_human_(std::move(verb_human)),
      interval_(interval),
      tail_bytes_(tail_bytes),
      trailing_([this] { send_held(); }) {}

CommandFeed::~CommandFeed() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock so that send_held cannot miss it between its test of stopping_ and its
    // wait, which would leave join() blocked.
    stopping_ = true;
  }
  wake_.notify_all();
  trailing_.join();
}

void CommandFeed::add(const std::string& piece) {
  if (piece.empty()) return;
  std::lock_guard lock(mutex_);
  total_ += piece.size();
  tail_ += piece;
  if (tail_.size() > tail_bytes_) {
    std::size_t from = tail_.size() - tail_bytes_;
    // Start on a character, not inside one.
    while (from < tail_.size() && (static_cast<unsigned char>(tail_[from]) & 0xC0) == 0x80) ++from;
    tail_.erase(0, from);
  }
  dirty_ = true;
  if (std::chrono::steady_clock::now() - last_ >= interval_) {
    send();
  } else {
    wake_.notify_one();
  }
}

void CommandFeed::send_held() {
  std::unique_lock lock(mutex_);
  // State is tested again after each wake, so a spurious one does no harm.
  while (!stopping_) {
    if (!dirty_) {
      wake_.wait(lock);
    } else if (std::chrono::steady_clock::now() >= last_ + interval_) {
      send();
    } else {
      wake_.wait_until(lock, last_ + interval_);
    }
  }
}

void CommandFeed::send() {
  sink_.emit(json{{"tool_name", tool_name_},
                  {"status", "running"},
                  {"verb_human", verb_human_},
                  {"detail",
                   {{"output", tail_},
                    {"parcial", true},
                    {"bytes_recebidos", total_},
                    {"cortado", total_ > tail_.size()}}}});
  last_ = std::chrono::steady_clock::now();
  dirty_ = false;
}

}  // namespace zavo::engine::detail
