#include "lib/hidden_window.hpp"

namespace zavo {

std::optional<HiddenWindowCaches::time_point> HiddenWindowCaches::visibility_changed(
    bool hidden, time_point now) {
  if (!hidden) {
    hidden_since_.reset();
    return std::nullopt;
  }
  // Still the same hiding (a window can report several hidden states in a row).
  if (hidden_since_) return dropped_ ? std::nullopt : std::optional(*hidden_since_ + grace_);
  hidden_since_ = now;
  dropped_ = false;
  return now + grace_;
}

bool HiddenWindowCaches::drop_due(time_point now) {
  if (!hidden_since_ || dropped_ || now < *hidden_since_ + grace_) return false;
  dropped_ = true;
  return true;
}

}  // namespace zavo
