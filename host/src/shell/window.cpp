#include "shell/window.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "shell/relay_script.hpp"

namespace zavo::shell {

namespace {

constexpr const char* kHandlerName = "zavo";
// The handler lives only in this script world, which only the relay enters:
// a handler of the page's own world would answer every frame in the page.
constexpr const char* kBridgeWorld = "zavo-host";

// Scripts for the top frame of the host's own pages only: "<origin>/*", in the
// page's world unless `world` names another.
WebKitUserScript* host_page_script(const std::string& source,
                                   const std::vector<std::string>& origins,
                                   const char* world = nullptr) {
  std::vector<std::string> patterns;
  patterns.reserve(origins.size());
  for (const auto& origin : origins) patterns.push_back(origin + "/*");
  std::vector<const gchar*> allow;
  allow.reserve(patterns.size() + 1);
  for (const auto& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  if (world == nullptr) {
    return webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                  nullptr);
  }
  return webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                          allow.data(), nullptr);
}

}  // namespace

WebKitWebContext* make_web_context() {
  // The web process of one page frees caches and decoded images above a
  // quarter of this limit and all it can above half, instead of growing
  // toward the machine's memory as a browser's would; it is never killed.
  constexpr guint kWebProcessLimitMiB = 1024;
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(memory, kWebProcessLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(memory, 0.25);
  webkit_memory_pressure_settings_set_strict_threshold(memory, 0.5);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  // One page that never navigates away: no back-forward page cache and only
  // a small memory cache of resources, which a browser keeps for revisits.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

AppWindow::AppWindow(WindowSpec spec, const Bridge& bridge, std::function<void()> on_close_request)
    : spec_(std::move(spec)), bridge_(bridge), on_close_request_(std::move(on_close_request)) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      content,
      host_page_script(bridge_relay_script(kHandlerName), spec_.host_origins, kBridgeWorld));
  webkit_user_content_manager_add_script(
      content, host_page_script(bridge_page_script(), spec_.host_origins));
  for (const auto& script : bridge_.page_scripts()) {
    webkit_user_content_manager_add_script(content, host_page_script(script, spec_.host_origins));
  }
  g_signal_connect(content, "script-message-with-reply-received::zavo", G_CALLBACK(on_message),
                   this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kBridgeWorld);

  view_ = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "web-context",
      spec_.web_context != nullptr ? spec_.web_context : webkit_web_context_get_default(),
      nullptr));
  g_object_unref(content);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  paint_watch_ = std::make_unique<FirstPaintWatch>(view_, spec_.painting,
                                                   spec_.accelerated_frames_blank, spec_.log);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec_.options.title.c_str());
  gtk_window_set_default_size(window_, spec_.options.width, spec_.options.height);
  GdkGeometry geometry{};
  geometry.min_width = spec_.options.min_width;
  geometry.min_height = spec_.options.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (spec_.icon != nullptr) gtk_window_set_icon(window_, spec_.icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_map_changed), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(on_map_changed), this);

  webkit_web_view_load_uri(view_, spec_.entry_url.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

AppWindow::~AppWindow() {
  *alive_ = false;
  paint_watch_.reset();  // before the view goes with the window
  if (hidden_check_source_ != 0) g_source_remove(hidden_check_source_);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

std::string AppWindow::uri() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr ? uri : "";
}

gboolean AppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<AppWindow*>(self)->on_close_request_();
  return TRUE;  // the exit path destroys the window
}

gboolean AppWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  std::string message;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    message = text;
    g_free(text);
  }
  // Only the relay in the host's top frame reaches this handler, and it names
  // its frame; the call is that page's only while the view still shows it.
  const std::string frame = origin_of(calling_frame(message));
  const CallOrigin origin{window->label(), frame == origin_of(window->uri()) ? frame : "null"};
  webkit_script_message_reply_ref(reply);
  // Plug-ins may answer later (dialogs), outside this callback's JS context.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  auto answered = std::make_shared<bool>(false);
  window->bridge_.dispatch(origin, message, [reply, context, answered](CallResult result) {
    if (*answered) return;
    *answered = true;
    nlohmann::json answer = {{"ok", result.ok}};
    if (result.ok) {
      answer["value"] = result.value;
    } else {
      answer["error"] = result.error;
    }
    const std::string text = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* js = jsc_value_new_string(context, text.c_str());
    webkit_script_message_reply_return_value(reply, js);
    g_object_unref(js);
    g_object_unref(context);
    webkit_script_message_reply_unref(reply);
  });
  return TRUE;
}

void AppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  window->paint_watch_->load_finished();
  if (window->load_finished_) window->load_finished_();
}

gboolean AppWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  window->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  window->visibility_changed();
  return FALSE;
}

void AppWindow::on_map_changed(GtkWidget*, gpointer self) {
  static_cast<AppWindow*>(self)->visibility_changed();
}

// The engine itself tells the page it is hidden (the page's visibilitychange);
// the host drops the memory cache every web process keeps.
void AppWindow::visibility_changed() {
  const bool hidden = iconified_ || !gtk_widget_get_mapped(GTK_WIDGET(window_));
  if (!hidden) paint_watch_->window_shown();
  const auto now = std::chrono::steady_clock::now();
  const auto due = hidden_caches_.visibility_changed(hidden, now);
  if (!due) return;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  drop_caches_when_due(static_cast<guint>(std::max<decltype(wait)>(wait, 0)));
}

void AppWindow::drop_caches_when_due(guint delay_ms) {
  if (hidden_check_source_ != 0) g_source_remove(hidden_check_source_);
  hidden_check_source_ = g_timeout_add(
      delay_ms,
      [](gpointer self) {
        auto* window = static_cast<AppWindow*>(self);
        window->hidden_check_source_ = 0;
        if (!window->hidden_caches_.drop_due(std::chrono::steady_clock::now())) {
          return G_SOURCE_REMOVE;
        }
        struct Pending {
          AppWindow* window;
          std::shared_ptr<bool> alive;
        };
        webkit_website_data_manager_clear(
            webkit_web_view_get_website_data_manager(window->view_),
            WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
              const bool cleared = webkit_website_data_manager_clear_finish(
                  WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
              if (cleared && *pending->alive) ++pending->window->caches_dropped_;
            },
            new Pending{window, window->alive_});
        return G_SOURCE_REMOVE;
      },
      this);
}

void AppWindow::send_event(const nlohmann::json& detail) {
  const std::string origin = origin_of(uri());
  bool host_page = false;
  for (const auto& host_origin : spec_.host_origins) host_page = host_page || host_origin == origin;
  if (!host_page) return;
  const std::string script = host_event_script(detail);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void AppWindow::evaluate(const std::string& script, std::function<void(bool, std::string)> done) {
  auto* callback = new std::function<void(bool, std::string)>(std::move(done));
  // Awaits a returned promise, so drivers can call the bridge and read its answer.
  webkit_web_view_call_async_javascript_function(
      view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool, std::string)>> cb(
            static_cast<std::function<void(bool, std::string)>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "erro";
          g_clear_error(&error);
          (*cb)(false, message);
          return;
        }
        gchar* json = jsc_value_to_json(value, 0);
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*cb)(true, text);
      },
      callback);
}

}  // namespace zavo::shell
