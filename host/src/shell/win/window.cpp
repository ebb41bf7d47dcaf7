/*
 * Runs the main window and the WebView2 view inside it. The constructor makes the window and
 * starts the web view, which becomes ready later through two callbacks on the message loop; until
 * then its pointers are null and the methods that use them check. Once ready, the view gets its
 * handlers and scripts and loads the entry page. Asset requests are answered from the asset table,
 * and page calls are posted to the window's own loop before they reach the bridge. Hiding the
 * window starts a timer that lowers the engine's memory use.
 */
#include "shell/win/window.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include "lib/platform.hpp"
#include "shell/page_origin.hpp"
#include "shell/relay_script.hpp"
#include "shell/webview2_rules.hpp"
#include "shell/win/com.hpp"
#include "shell/win/environment_options.hpp"
#include "zavo/win_text.hpp"

namespace zavo::shell {

namespace {

using win::ComPtr;
using zavo::win::narrow;
using zavo::win::widen;

constexpr const wchar_t* kWindowClass = L"ZavoAiMainWindow";
constexpr int kIconResource = 1;  // the icon group in the program's resources
// A deferred call (lparam: a heap std::function) run from the window's loop.
constexpr UINT kRunTask = WM_APP + 1;
// Identifies the window's timer; WM_TIMER with another id goes to the default procedure.
constexpr UINT_PTR kHiddenCachesTimer = 1;

using CreateEnvironmentFn =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader DLL ships beside the program; the runtime itself is the
// system's (Evergreen).
CreateEnvironmentFn load_environment_factory() {
  // Each failure in here ends as a null function, which start_web_view reports as a fatal error.
  // The library is left loaded on success, because the returned function lives in it.
  const auto dir = resource_dir().path;
  if (!dir) return nullptr;
  const auto loader_path = std::filesystem::path(widen(*dir)) / L"WebView2Loader.dll";
  // The altered search path makes Windows look for the loader's own dependencies beside it, and
  // needs a full path to do so.
  HMODULE loader = ::LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader == nullptr) return nullptr;
  return reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(
      ::GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
}

// Where the engine keeps its profile. A per-user folder is writable even when the program's own
// folder is not; if LOCALAPPDATA is unset or empty, the temporary folder takes its place.
std::filesystem::path user_data_folder() {
  const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
  std::filesystem::path base = local != nullptr && *local != L'\0'
                                   ? std::filesystem::path(local)
                                   : std::filesystem::temp_directory_path();
  return base / widen(config::kIdentifier) / L"WebView2";
}

// Scripts reach only the top frame of the host's own pages, as on the other
// systems; the runtime itself would run them in every document.
std::string host_pages_only(const std::string& script,
                            const std::vector<std::string>& host_origins) {
  // The JSON list is also a valid JavaScript array. The newline before the closing brace keeps a
  // script that ends in a line comment from swallowing it.
  return "if (window.top === window && " + nlohmann::json(host_origins).dump() +
         ".includes(location.origin)) {\n" + script + "\n}";
}

// Converts lengths at 96 dpi to the given density: 1000 at 144 dpi becomes 1500. MulDiv multiplies
// in 64 bits and rounds to the nearest whole number.
int scaled(int length, UINT dpi) { return ::MulDiv(length, static_cast<int>(dpi), 96); }

// Window messages and window data carry addresses as integers.
template <typename T>
T* as_pointer(LONG_PTR value) {
  return reinterpret_cast<T*>(value);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace

// Filled in stages as the callbacks arrive: environment, then controller, then view. Code that can
// run early must test the member it needs.
struct AppWindow::WebView {
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
};

// The WebView holder is made before the window, because creating and showing the window already
// sends messages such as WM_SIZE to handle, which looks into it.
AppWindow::AppWindow(WindowSpec spec, const Bridge& bridge, const AssetTable& assets,
                     std::function<void()> on_close_request,
                     std::function<void(const std::string&)> on_fatal)
    : spec_(std::move(spec)),
      bridge_(bridge),
      assets_(assets),
      on_close_request_(std::move(on_close_request)),
      on_fatal_(std::move(on_fatal)),
      web_(std::make_unique<WebView>()) {
  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &AppWindow::window_proc;
  window_class.hInstance = instance;
  window_class.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
  window_class.hIconSm = window_class.hIcon;
  window_class.hCursor = ::LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  window_class.hbrBackground = ::GetSysColorBrush(COLOR_WINDOW);
  window_class.lpszClassName = kWindowClass;
  ::RegisterClassExW(&window_class);

  // The sizes are the interface's own pixels: scaled to the screen's density.
  const UINT dpi = ::GetDpiForSystem();
  // This starts as the wanted client area; the call below grows it by borders and title bar. The
  // left and top edges may turn negative, so the outer size is taken as a difference.
  RECT frame{0, 0, scaled(spec_.options.width, dpi), scaled(spec_.options.height, dpi)};
  ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
  // The last argument, `this`, comes back in WM_NCCREATE, where window_proc ties the object to the
  // window.
  hwnd_ =
      ::CreateWindowExW(0, kWindowClass, widen(spec_.options.title).c_str(), WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                        frame.bottom - frame.top, nullptr, nullptr, instance, this);
  ::ShowWindow(hwnd_, SW_SHOWNORMAL);
  ::UpdateWindow(hwnd_);
  // Comes last because the controller needs hwnd_ as its parent. The view is not ready when the
  // constructor returns.
  start_web_view();
}

AppWindow::~AppWindow() {
  // The controller is closed while its parent window still exists.
  if (web_->controller) web_->controller->Close();
  web_.reset();
  // Clearing the window data first sends the messages raised by DestroyWindow to the default
  // procedure and not into an object that is being destroyed.
  if (hwnd_ != nullptr) {
    ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

// Empty until there is a view, or when its address cannot be read. An empty address has the origin
// "null", so it does not pass for a host page.
std::string AppWindow::uri() const {
  if (!web_ || !web_->view) return "";
  LPWSTR source = nullptr;
  if (FAILED(web_->view->get_Source(&source))) return "";
  return narrow(win::take_string(source));
}

// Finds the object behind a window handle and forwards the message to it. The pointer is stored at
// WM_NCCREATE.
LRESULT CALLBACK AppWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = as_pointer<CREATESTRUCTW>(lparam);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Messages sent while the window is being made already reach `handle`.
    static_cast<AppWindow*>(create->lpCreateParams)->hwnd_ = hwnd;
  }
  auto* self = as_pointer<AppWindow>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Windows sends WM_GETMINMAXINFO even before WM_NCCREATE, when no object is attached yet.
  if (self == nullptr) return ::DefWindowProcW(hwnd, message, wparam, lparam);
  return self->handle(message, wparam, lparam);
}

LRESULT AppWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      // The window's own density, not the system's: it may stand on a screen with another scale.
      const UINT dpi = ::GetDpiForWindow(hwnd_);
      RECT frame{0, 0, scaled(spec_.options.min_width, dpi), scaled(spec_.options.min_height, dpi)};
      ::AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
      auto* limits = as_pointer<MINMAXINFO>(lparam);
      // Windows expects the outer size here, so the minimum client area has been widened by the
      // frame.
      limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows proposes a rectangle already scaled for the new density. The resize then raises
      // WM_SIZE, which refits the web view.
      const auto* suggested = as_pointer<RECT>(lparam);
      ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      // Each size change passes here; whatever is not minimised counts as shown, so repeated calls
      // with false are normal.
      visibility_changed(wparam == SIZE_MINIMIZED);
      fit_web_view();
      return 0;
    case WM_TIMER:
      if (wparam != kHiddenCachesTimer) return ::DefWindowProcW(hwnd_, message, wparam, lparam);
      ::KillTimer(hwnd_, kHiddenCachesTimer);
      // The timer was stopped just before, since a window timer repeats until killed and this one
      // should fire once per hiding.
      drop_caches_if_due();
      return 0;
    // Takes back the ownership that receive gave up when it posted the message, so the function is
    // freed after its run, even if it throws.
    case kRunTask: {
      std::unique_ptr<std::function<void()>> task(as_pointer<std::function<void()>>(lparam));
      (*task)();
      return 0;
    }
    case WM_CLOSE:
      // Returning without the default procedure keeps the window open, so the callback decides
      // what closing means.
      on_close_request_();
      return 0;  // the exit path destroys the window
    default:
      return ::DefWindowProcW(hwnd_, message, wparam, lparam);
  }
}

void AppWindow::fit_web_view() {
  // WM_SIZE arrives before the controller exists; configure_view calls this again once it does.
  if (!web_ || !web_->controller) return;
  RECT bounds{};
  ::GetClientRect(hwnd_, &bounds);
  web_->controller->put_Bounds(bounds);
}

// A minimised window tells the page it is hidden (its visibilitychange) and,
// after the grace, asks the engine to keep as little memory as it can; shown
// again, the engine goes back to its normal use.
void AppWindow::visibility_changed(bool hidden) {
  if (web_ && web_->controller) web_->controller->put_IsVisible(hidden ? FALSE : TRUE);
  const auto now = std::chrono::steady_clock::now();
  // The tracker returns a deadline when a cache drop is to be scheduled, and nothing otherwise.
  const auto due = hidden_caches_.visibility_changed(hidden, now);
  if (!hidden) {
    ::KillTimer(hwnd_, kHiddenCachesTimer);
    // A runtime without this interface gives an empty pointer, and the memory hint is skipped.
    if (auto view = web_ ? web_->view.as<ICoreWebView2_19>() : ComPtr<ICoreWebView2_19>{}) {
      view->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    }
    return;
  }
  if (!due) return;
  // A deadline already past gives a negative wait, which would wrap to a huge unsigned timeout; it
  // is raised to 0 below.
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count();
  ::SetTimer(hwnd_, kHiddenCachesTimer, static_cast<UINT>(std::max<decltype(wait)>(wait, 0)),
             nullptr);
}

void AppWindow::drop_caches_if_due() {
  // Asks again with the current time, because KillTimer does not remove a WM_TIMER already in the
  // queue: the window may have been shown since.
  if (!hidden_caches_.drop_due(std::chrono::steady_clock::now())) return;
  if (auto view = web_ ? web_->view.as<ICoreWebView2_19>() : ComPtr<ICoreWebView2_19>{}) {
    view->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  }
}

// Chains two asynchronous steps, environment and then controller, and ends in configure_view. A
// failure along the way is reported through on_fatal_. The callbacks use `this`, so the window
// object has to be alive when they run.
void AppWindow::start_web_view() {
  const auto create = load_environment_factory();
  if (create == nullptr) {
    on_fatal_("Não foi possível carregar o WebView2Loader.dll que acompanha o Zavo AI.");
    return;
  }
  auto options = win::environment_options(widen(config::kAppScheme));
  const std::wstring data_folder = user_data_folder().wstring();
  // The runtime takes its own reference to the handler, so the local pointer may go away when this
  // method returns.
  auto created = win::handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          on_fatal_(
              "O Zavo AI precisa do Microsoft Edge WebView2 Runtime. Instale-o e abra o "
              "programa de novo.");
          return S_OK;
        }
        // A callback's argument is borrowed. The added reference is the one adopt takes over;
        // without it, the stored pointer would later release a reference it does not own.
        environment->AddRef();
        web_->environment = ComPtr<ICoreWebView2Environment>::adopt(environment);
        auto controller_made =
            win::handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                [this](HRESULT made, ICoreWebView2Controller* controller) -> HRESULT {
                  if (FAILED(made) || controller == nullptr) {
                    on_fatal_("Não foi possível abrir a janela do Zavo AI (WebView2).");
                    return S_OK;
                  }
                  // Borrowed as well, so it gets its own reference before being adopted.
                  controller->AddRef();
                  web_->controller = ComPtr<ICoreWebView2Controller>::adopt(controller);
                  controller->get_CoreWebView2(web_->view.put());
                  configure_view();
                  return S_OK;
                });
        return environment->CreateCoreWebView2Controller(hwnd_, controller_made.get());
      });
  // The null first argument selects the installed runtime. This result covers starting the work;
  // later failures reach the handler above.
  const HRESULT started = create(nullptr, data_folder.c_str(), options.get(), created.get());
  if (FAILED(started)) {
    on_fatal_(
        "O Zavo AI precisa do Microsoft Edge WebView2 Runtime. Instale-o e abra o programa de "
        "novo.");
  }
}

// Sets up everything before Navigate: the first page needs its requests served, and added scripts
// run just in documents created after they were added.
void AppWindow::configure_view() {
  ICoreWebView2* view = web_->view.get();
  if (view == nullptr) return;
  // Sizes that arrived before the controller existed were ignored, so the view gets its first
  // bounds here.
  fit_web_view();

  // The embedded interface on the host's own scheme.
  const std::wstring filter = widen(std::string(config::kAppOrigin) + "/*");
  // The request event fires for addresses matching a filter; other requests go to the network as
  // usual.
  view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  // A token is needed to remove a handler. The handlers stay for the life of the view, so one
  // variable is reused for them.
  EventRegistrationToken token{};
  view->add_WebResourceRequested(
      win::handler<ICoreWebView2WebResourceRequestedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            serve(args);
            return S_OK;
          })
          .get(),
      &token);

  // Calls from the relay in the host's top frame.
  view->add_WebMessageReceived(
      win::handler<ICoreWebView2WebMessageReceivedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            receive(args);
            return S_OK;
          })
          .get(),
      &token);

  view->add_NavigationCompleted(
      win::handler<ICoreWebView2NavigationCompletedEventHandler>(
          [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
            // Called after each completed navigation, not just the first, if a callback has been
            // set.
            if (load_finished_) load_finished_();
            return S_OK;
          })
          .get(),
      &token);

  // No second window: links meant for one go through the opener's script.
  view->add_NewWindowRequested(
      win::handler<ICoreWebView2NewWindowRequestedEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            args->put_Handled(TRUE);
            return S_OK;
          })
          .get(),
      &token);

  // Each script is wrapped in its own origin test below, so plug-in scripts are held to the same
  // pages as the bridge and the relay.
  std::vector<std::string> scripts = {bridge_page_script(),
                                      webview2::relay_script(spec_.host_origins)};
  for (const auto& script : bridge_.page_scripts()) scripts.push_back(script);
  for (const auto& script : scripts) {
    view->AddScriptToExecuteOnDocumentCreated(
        widen(host_pages_only(script, spec_.host_origins)).c_str(), nullptr);
  }
  view->Navigate(widen(spec_.entry_url).c_str());
}

// Turns a request into an asset response. An address off the host's origin, an unknown path and a
// failed lookup all leave the asset empty and get a 404.
void AppWindow::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return;
  LPWSTR raw_uri = nullptr;
  request->get_Uri(&raw_uri);
  const std::string address = narrow(win::take_string(raw_uri));
  std::optional<Asset> asset;
  if (const auto path = webview2::app_asset_path(address)) {
    // An exception must not cross the COM callback into the runtime, so a lookup that throws
    // counts as not found.
    try {
      asset = assets_.lookup(*path);
    } catch (const std::exception&) {
      asset.reset();
    }
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (!asset) {
    web_->environment->CreateWebResourceResponse(nullptr, 404, L"Not Found",
                                                 L"Content-Type: text/plain", response.put());
  } else {
    // The stream copies the bytes, so the response does not depend on the asset, which is gone
    // when this method returns.
    IStream* body = ::SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->bytes.data()),
                                        static_cast<UINT>(asset->bytes.size()));
    web_->environment->CreateWebResourceResponse(
        body, 200, L"OK", widen(webview2::asset_headers(asset->mime_type)).c_str(), response.put());
    // The response holds its own reference to the stream; this drops the one from its creation.
    if (body != nullptr) body->Release();
  }
  if (response) args->put_Response(response.get());
}

// Handles one message from the relay: reads text and sender, fixes the origin, and defers the
// dispatch to the window's loop.
void AppWindow::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR raw_text = nullptr;
  // Fails for a message that is not a string, which is then ignored.
  if (FAILED(args->TryGetWebMessageAsString(&raw_text))) return;
  const std::string text = narrow(win::take_string(raw_text));
  LPWSTR raw_source = nullptr;
  args->get_Source(&raw_source);
  const std::string source = narrow(win::take_string(raw_source));
  const auto call = webview2::parse_relay_call(text);
  if (!call) return;
  // Settled now, while the sender can be compared with the page on show; a navigation before the
  // task runs does not change it.
  const CallOrigin origin = webview2::call_origin(label(), source, uri());
  // The copy holds a reference that travels into the reply, so a plug-in may answer long after
  // this event and the view object still exists.
  ComPtr<ICoreWebView2> view = web_->view;
  const std::uint64_t id = call->id;
  const std::string message = call->message;
  // Dispatched from the window's own loop: a plug-in may open a modal dialog,
  // which must not run inside the web view's event.
  auto task = std::make_unique<std::function<void()>>([this, origin, message, view, id] {
    bridge_.dispatch(origin, message, [view, id](const CallResult& result) {
      view->PostWebMessageAsString(widen(webview2::relay_answer(id, result)).c_str());
    });
  });
  // If the post succeeds, the queued message owns the task and handle frees it. If it fails, the
  // unique_ptr still owns it and frees it here.
  if (::PostMessageW(hwnd_, kRunTask, 0, reinterpret_cast<LPARAM>(task.get()))) {
    [[maybe_unused]] auto* owned_by_the_message = task.release();
  }
}

// Raises a host event in the page. Without a view, or while the view shows a page of another
// origin, the event is dropped and not queued.
void AppWindow::send_event(const nlohmann::json& detail) {
  if (!web_ || !web_->view) return;
  const std::string origin = origin_of(uri());
  bool host_page = false;
  // An exact match with one listed origin is enough; with an empty list no page counts as the
  // host's.
  for (const auto& host_origin : spec_.host_origins) host_page = host_page || host_origin == origin;
  if (!host_page) return;
  web_->view->ExecuteScript(widen(host_event_script(detail)).c_str(), nullptr);
}

}  // namespace zavo::shell
