#pragma once
// How the web view paints, and the watch over its first paint. Painting on the
// GPU where its frames never reach the screen leaves the window blank (see
// lib/painting.hpp): after the first load the watch compares the engine's own
// snapshot of the page with what the window draws, and when the page has
// content the window never showed, the view paints in software from then on
// and reloads. A web process that crashes painting on the GPU gets one more
// start, in software.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/painting.hpp"

namespace zavo::shell {

class FirstPaintWatch {
 public:
  // Picks the view's painting (`painting`, else the build's choice) at once.
  // `frames_blank`: accelerated frames count as blank (test programs). `log`
  // gets the line that says why the view went to software.
  FirstPaintWatch(WebKitWebView* view, std::optional<PaintingChoice> painting, bool frames_blank,
                  std::function<void(const std::string&)> log);
  ~FirstPaintWatch();
  FirstPaintWatch(const FirstPaintWatch&) = delete;
  FirstPaintWatch& operator=(const FirstPaintWatch&) = delete;

  bool accelerated() const { return accelerated_; }
  // The view finished loading a page: the first time, the watch starts.
  void load_finished();
  // The window is shown again: a check that fell due while hidden runs now.
  void window_shown();

 private:
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);
  void check_later(int tries_left, guint delay_ms);
  void check(int tries_left);
  bool window_shows_content();
  void fall_back_to_software(const std::string& why);

  WebKitWebView* view_;
  bool frames_blank_;
  std::function<void(const std::string&)> log_;
  bool accelerated_ = false;
  bool started_ = false;
  bool postponed_ = false;  // the window was hidden when a check was due
  guint source_ = 0;
  // Async callbacks outlive nothing: they hold this and test it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zavo::shell
