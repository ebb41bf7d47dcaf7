#include "shell/window.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include "lib/open_target.hpp"
#include "lib/painting.hpp"
#include "shell/relay_script.hpp"

namespace zavo::shell {

namespace {

constexpr const char* kHandlerName = "zavo";
// The handler lives only in this script world, which only the relay enters:
// a handler of the page's own world would answer every frame in the page.
constexpr const char* kBridgeWorld = "zavo-host";

PaintingSupport probe_painting_support() {
  PaintingSupport support;
  for (int node = 128; node < 136 && !support.render_node; ++node) {
    const std::string path = "/dev/dri/renderD" + std::to_string(node);
    support.render_node = access(path.c_str(), R_OK | W_OK) == 0;
  }
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    support.x11 = true;
    int opcode = 0;
    int event = 0;
    int error = 0;
    support.x_dri3 = XQueryExtension(gdk_x11_display_get_xdisplay(display), "DRI3", &opcode, &event,
                                     &error) != 0;
  }
#endif
  return support;
}

bool starts_accelerated(const std::optional<PaintingChoice>& override) {
  const auto choice =
      override.value_or(painting_choice(ZAVO_PAINTING).value_or(PaintingChoice::automatic));
  return paints_accelerated(choice, probe_painting_support());
}

// First-paint checks: after the first load, then every kPaintCheckMs while the
// window shows nothing, kPaintCheckTries times in all.
constexpr guint kFirstPaintCheckMs = 300;
constexpr guint kPaintCheckMs = 250;
constexpr int kPaintCheckTries = 16;

bool surface_has_content(cairo_surface_t* surface) {
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface);
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    return !one_colour(
        cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), 4);
  }
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  cairo_t* probe = cairo_create(surface);
  cairo_clip_extents(probe, &x0, &y0, &x1, &y1);
  cairo_destroy(probe);
  cairo_surface_t* image = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
  cairo_t* cr = cairo_create(image);
  cairo_set_source_surface(cr, surface, -x0, -y0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool content = surface_has_content(image);
  cairo_surface_destroy(image);
  return content;
}

void paint_in_software(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const AssetTable*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const auto parsed = parse_url(uri);
  std::optional<Asset> asset;
  if (parsed && parsed->host == "app") {
    try {
      asset = assets->lookup(parsed->path);
    } catch (const std::exception&) {
      asset.reset();
    }
  }
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Não encontrado: %s", uri.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  GBytes* body = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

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

void register_app_scheme(WebKitWebContext* context, const AssetTable& assets) {
  webkit_web_context_register_uri_scheme(context, std::string(config::kAppScheme).c_str(),
                                         serve_asset, const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security,
                                                        std::string(config::kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(
      security, std::string(config::kAppScheme).c_str());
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
  // The engine's default paints on the GPU; where its frames cannot reach
  // the screen (see lib/painting.hpp) the window would stay blank.
  accelerated_ = starts_accelerated(spec_.painting);
  if (!accelerated_) paint_in_software(view_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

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
  if (paint_check_source_ != 0) g_source_remove(paint_check_source_);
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

void AppWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  // A web process that dies while painting on the GPU (a driver that fails
  // it) gets one more start, in software.
  if (!window->accelerated_ || reason != WEBKIT_WEB_PROCESS_CRASHED) return;
  window->fall_back_to_software(
      "O processo da página caiu pintando na GPU; a janela passa a pintar em software");
}

void AppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  if (event != WEBKIT_LOAD_FINISHED) return;
  if (window->accelerated_ && !window->first_paint_checked_) {
    window->first_paint_checked_ = true;
    window->check_first_paint_later(kPaintCheckTries - 1, kFirstPaintCheckMs);
  }
  if (window->load_finished_) window->load_finished_();
}

void AppWindow::check_first_paint_later(int tries_left, guint delay_ms) {
  struct Next {
    AppWindow* window;
    int tries_left;
  };
  if (paint_check_source_ != 0) g_source_remove(paint_check_source_);
  paint_check_source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) {
        const auto* next = static_cast<const Next*>(data);
        next->window->paint_check_source_ = 0;
        next->window->check_first_paint(next->tries_left);
        return G_SOURCE_REMOVE;
      },
      new Next{this, tries_left}, [](gpointer data) { delete static_cast<Next*>(data); });
}

// What the web view draws into its window, the drawing the screen gets.
bool AppWindow::window_shows_content() {
  if (spec_.accelerated_frames_blank) return false;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(image);
  gtk_widget_draw(GTK_WIDGET(view_), cr);
  cairo_destroy(cr);
  const bool content = surface_has_content(image);
  cairo_surface_destroy(image);
  return content;
}

void AppWindow::check_first_paint(int tries_left) {
  if (!accelerated_) return;
  // A hidden window draws nothing: check again once it is shown.
  if (!gtk_widget_is_drawable(GTK_WIDGET(view_))) {
    paint_check_postponed_ = true;
    return;
  }
  if (window_shows_content()) return;
  // The window shows nothing yet: ask the engine whether the page has content.
  struct Pending {
    AppWindow* window;
    std::shared_ptr<bool> alive;
    int tries_left;
  };
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
        cairo_surface_t* snapshot =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool painted = surface_has_content(snapshot);
        if (snapshot != nullptr) cairo_surface_destroy(snapshot);
        if (!*pending->alive) return;
        AppWindow& window = *pending->window;
        if (!window.accelerated_) return;
        if (!gtk_widget_is_drawable(GTK_WIDGET(window.view_))) {
          window.paint_check_postponed_ = true;
          return;
        }
        const FirstPaintSample sample{.page_painted = painted,
                                      .window_shows = window.window_shows_content()};
        switch (judge_first_paint(sample, pending->tries_left)) {
          case FirstPaintVerdict::shown:
          case FirstPaintVerdict::give_up:
            return;
          case FirstPaintVerdict::wait:
            window.check_first_paint_later(pending->tries_left - 1, kPaintCheckMs);
            return;
          case FirstPaintVerdict::fall_back:
            window.fall_back_to_software(
                "A janela não mostrou a página pintada na GPU; passa a pintar em software");
            return;
        }
      },
      new Pending{this, alive_, tries_left});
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
  if (!hidden && paint_check_postponed_) {
    paint_check_postponed_ = false;
    check_first_paint_later(kPaintCheckTries - 1, kFirstPaintCheckMs);
  }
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

void AppWindow::fall_back_to_software(const std::string& why) {
  accelerated_ = false;
  if (spec_.log) spec_.log(why);
  paint_in_software(view_);
  webkit_web_view_reload(view_);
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
