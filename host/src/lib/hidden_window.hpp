#pragma once
// While the window is hidden (minimised, or off the screen) nobody sees the
// page, so the engine's memory caches are dropped: once per hiding, after a
// short grace, so that a quick minimise and restore costs no repaint work.
#include <chrono>
#include <optional>

namespace zavo {

class HiddenWindowCaches {
 public:
  using time_point = std::chrono::steady_clock::time_point;

  explicit HiddenWindowCaches(std::chrono::milliseconds grace) : grace_(grace) {}

  // The window was shown or hidden at `now`; when the caches should be
  // dropped, the moment to ask `drop_due` again.
  std::optional<time_point> visibility_changed(bool hidden, time_point now);

  // Whether to drop the caches now; true at most once per hiding.
  bool drop_due(time_point now);

 private:
  std::chrono::milliseconds grace_;
  std::optional<time_point> hidden_since_;
  bool dropped_ = false;
};

}  // namespace zavo
