#pragma once
// The main window: a GTK window holding one web view that shows the embedded
// interface from the host's own scheme and talks to the bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/config.hpp"
#include "lib/hidden_window.hpp"
#include "lib/painting.hpp"
#include "shell/bridge.hpp"
#include "shell/first_paint_watch.hpp"
#include "shell/page_origin.hpp"

namespace zavo::shell {

struct WindowSpec {
  config::WindowOptions options;
  std::string entry_url;
  std::vector<std::string> host_origins;  // pages that receive the bridge
  GdkPixbuf* icon = nullptr;
  std::function<void(const std::string&)> log;  // the host's error log
  // Test programs: another painting choice than the build's, and a window
  // whose accelerated frames count as blank (a driver that draws nothing).
  std::optional<PaintingChoice> painting;
  bool accelerated_frames_blank = false;
  WebKitWebContext* web_context = nullptr;  // from make_web_context(); lives on
};

class AppWindow {
 public:
  AppWindow(WindowSpec spec, const Bridge& bridge, std::function<void()> on_close_request);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& label() const { return spec_.options.label; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  std::string uri() const;
  bool paints_accelerated() const { return paint_watch_->accelerated(); }
  // How often the engine's memory caches were dropped while hidden (tests).
  int caches_dropped() const { return caches_dropped_; }

  // Runs a function body in the page and awaits its result; the callback gets
  // (ok, JSON of the value or the error text). For test drivers and benchmarks.
  void evaluate(const std::string& script, std::function<void(bool, std::string)> done);
  void on_load_finished(std::function<void()> callback) { load_finished_ = std::move(callback); }

  // Raises the window event "zavo:host-event" with `detail` (as JSON text) in
  // the top frame, when that frame shows one of the host's own pages.
  void send_event(const nlohmann::json& detail);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static void on_map_changed(GtkWidget*, gpointer self);
  void visibility_changed();
  void drop_caches_when_due(guint delay_ms);

  WindowSpec spec_;
  const Bridge& bridge_;
  std::function<void()> on_close_request_;
  std::function<void()> load_finished_;
  std::unique_ptr<FirstPaintWatch> paint_watch_;
  bool iconified_ = false;
  HiddenWindowCaches hidden_caches_{std::chrono::seconds(5)};
  guint hidden_check_source_ = 0;
  int caches_dropped_ = 0;
  // Async callbacks outlive nothing: they hold this and test it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The web context of the host's one page, kept for the process's life. Same
// storage folders as the engine's default context.
WebKitWebContext* make_web_context();

}  // namespace zavo::shell
