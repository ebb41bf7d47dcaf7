#pragma once
// The main window on Windows: a Win32 window holding one WebView2 controller
// that shows the embedded interface on the host's own scheme and talks to the
// bridge. Same role and surface as the GTK window.
#include <windows.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/assets.hpp"
#include "lib/config.hpp"
#include "lib/hidden_window.hpp"
#include "shell/bridge.hpp"

struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;

namespace zavo::shell {

struct WindowSpec {
  config::WindowOptions options;
  std::string entry_url;
  std::vector<std::string> host_origins;  // pages that receive the bridge
};

class AppWindow {
 public:
  // `on_fatal` gets a user-facing text when the web view cannot start.
  AppWindow(WindowSpec spec, const Bridge& bridge, const AssetTable& assets,
            std::function<void()> on_close_request,
            std::function<void(const std::string&)> on_fatal);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& label() const { return spec_.options.label; }
  HWND hwnd() const { return hwnd_; }
  std::string uri() const;

  void on_load_finished(std::function<void()> callback) { load_finished_ = std::move(callback); }

  // Raises the window event "zavo:host-event" with `detail` (as JSON text) in
  // the top frame, when that frame shows one of the host's own pages.
  void send_event(const nlohmann::json& detail);

 private:
  struct WebView;
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void start_web_view();
  void configure_view();
  void fit_web_view();
  void visibility_changed(bool hidden);
  void drop_caches_if_due();
  void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  void receive(ICoreWebView2WebMessageReceivedEventArgs* args);

  WindowSpec spec_;
  const Bridge& bridge_;
  const AssetTable& assets_;
  std::function<void()> on_close_request_;
  std::function<void(const std::string&)> on_fatal_;
  std::function<void()> load_finished_;
  std::unique_ptr<WebView> web_;
  HiddenWindowCaches hidden_caches_{std::chrono::seconds(5)};
  HWND hwnd_ = nullptr;
};

}  // namespace zavo::shell
