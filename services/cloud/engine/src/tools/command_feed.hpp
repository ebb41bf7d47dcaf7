// The live view of a long command: its output so far, as the running event
// of the tool that started it. The user sees the command work while it
// runs; the events stay small (only the output's end) and few (one per
// interval at most, the last piece held until the interval is over).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

#include "zavo/engine/host.hpp"

namespace zavo::engine::detail {

class CommandFeed {
 public:
  static constexpr auto kInterval = std::chrono::milliseconds(300);
  static constexpr std::size_t kTailBytes = std::size_t{16} * 1024;

  CommandFeed(EventSink& sink, std::string tool_name, std::string verb_human,
              std::chrono::milliseconds interval = kInterval, std::size_t tail_bytes = kTailBytes);
  // Stops the feed; what is still held is not sent, the tool's final event
  // follows with the whole output.
  ~CommandFeed();
  CommandFeed(const CommandFeed&) = delete;
  CommandFeed& operator=(const CommandFeed&) = delete;

  // A piece of output, from the thread that waits for the command.
  void add(const std::string& piece);

 private:
  void send_held();
  void send();  // with mutex_ held

  EventSink& sink_;
  const std::string tool_name_;
  const std::string verb_human_;
  const std::chrono::milliseconds interval_;
  const std::size_t tail_bytes_;
  std::string tail_;  // the output's last tail_bytes_, from a character's start
  std::size_t total_ = 0;
  bool dirty_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point last_{};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread trailing_;  // last: starts once everything above exists
};

}  // namespace zavo::engine::detail
