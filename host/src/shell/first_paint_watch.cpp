/*
 * Decides at construction whether the view paints on the GPU, then checks after the first load
 * that something reaches the window. Each check runs from a one-shot timer: it looks at the window
 * first and asks the engine for a snapshot only if that is blank. The verdict ends the watch, arms
 * the next timer or falls back to software. `accelerated_` gates all of it and, once cleared, is
 * never set again. A check that finds the window hidden is postponed until `window_shown`.
 */
#include "shell/first_paint_watch.hpp"

#include <unistd.h>

#include <utility>

#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

namespace zavo::shell {

namespace {

// First-paint checks: after the first load, then every kPaintCheckMs while the
// window shows nothing, kPaintCheckTries times in all.
constexpr guint kFirstPaintCheckMs = 300;
constexpr guint kPaintCheckMs = 250;
// The first check is handed 15 tries left and the sixteenth 0: 300 + 15 × 250 = 4050 ms of timers,
// plus the time the snapshots take.
constexpr int kPaintCheckTries = 16;

PaintingSupport probe_painting_support() {
  PaintingSupport support;
  // Tries renderD128 to renderD135 and stops at the first this process may both read and write.
  for (int node = 128; node < 136 && !support.render_node; ++node) {
    const std::string path = "/dev/dri/renderD" + std::to_string(node);
    support.render_node = access(path.c_str(), R_OK | W_OK) == 0;
  }
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    support.x11 = true;
    // XQueryExtension needs somewhere to write these three; only its return value is used.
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
  // The caller's choice wins, then the build's; `automatic` applies when the build's text yields
  // no choice.
  const auto choice =
      override.value_or(painting_choice(ZAVO_PAINTING).value_or(PaintingChoice::automatic));
  return paints_accelerated(choice, probe_painting_support());
}

bool surface_has_content(cairo_surface_t* surface) {
  // A null or failed surface, such as that of a snapshot that went wrong, counts as empty.
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
  // Pending drawing must reach memory before the pixels are read directly.
  cairo_surface_flush(surface);
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32) {
    return !one_colour(
        cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
        cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), 4);
  }
  // Other surface kinds have no pixels to read here, so the clip extents of a fresh context give
  // the size for a copy. Extents from 10 to 110 make it 100 wide, with the source shifted by -10
  // to start at its edge.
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
  // Recurses once at most: the copy is an ARGB32 image, or a failed surface that the first test
  // rejects.
  const bool content = surface_has_content(image);
  cairo_surface_destroy(image);
  return content;
}

void paint_in_software(WebKitWebView* view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

FirstPaintWatch::FirstPaintWatch(WebKitWebView* view, std::optional<PaintingChoice> painting,
                                 bool frames_blank, std::function<void(const std::string&)> log)
    : view_(view), frames_blank_(frames_blank), log_(std::move(log)) {
  // The engine's default paints on the GPU; where its frames cannot reach
  // the screen (see lib/painting.hpp) the window would stay blank.
  accelerated_ = starts_accelerated(painting);
  if (!accelerated_) paint_in_software(view_);
  // The signal holds a bare `this` and the view is not referenced, so the view must outlive the
  // watch, whose destructor still disconnects from it.
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
}

FirstPaintWatch::~FirstPaintWatch() {
  *alive_ = false;
  // The timer and the signal can be cancelled here. A snapshot under way is not, and finds
  // `alive_` false when it finishes.
  if (source_ != 0) g_source_remove(source_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

void FirstPaintWatch::on_web_process_terminated(WebKitWebView*,
                                                WebKitWebProcessTerminationReason reason,
                                                gpointer self) {
  auto* watch = static_cast<FirstPaintWatch*>(self);
  // A web process that dies while painting on the GPU (a driver that fails
  // it) gets one more start, in software.
  if (!watch->accelerated_ || reason != WEBKIT_WEB_PROCESS_CRASHED) return;
  // Clears `accelerated_`, so a later crash in software returns above instead of reloading again
  // and again.
  watch->fall_back_to_software(
      "O processo da página caiu pintando na GPU; a janela passa a pintar em software");
}

void FirstPaintWatch::load_finished() {
  // Later loads, the reload of the fallback among them, start no second watch.
  if (!accelerated_ || started_) return;
  started_ = true;
  check_later(kPaintCheckTries - 1, kFirstPaintCheckMs);
}

void FirstPaintWatch::window_shown() {
  if (!postponed_) return;
  postponed_ = false;
  // A postponed check starts over with the full number of tries.
  check_later(kPaintCheckTries - 1, kFirstPaintCheckMs);
}

void FirstPaintWatch::check_later(int tries_left, guint delay_ms) {
  struct Next {
    FirstPaintWatch* watch;
    int tries_left;
  };
  // Keeps one timer at most; removing the old one also frees its `Next`.
  if (source_ != 0) g_source_remove(source_);
  source_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) {
        const auto* next = static_cast<const Next*>(data);
        // The source ends when this callback returns, so its id is forgotten first; otherwise
        // `check_later` or the destructor would remove a source already gone.
        next->watch->source_ = 0;
        next->watch->check(next->tries_left);
        return G_SOURCE_REMOVE;
      },
      new Next{this, tries_left}, [](gpointer data) { delete static_cast<Next*>(data); });
}

// What the web view draws into its window, the drawing the screen gets.
bool FirstPaintWatch::window_shows_content() {
  if (frames_blank_) return false;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  const int height = gtk_widget_get_allocated_height(GTK_WIDGET(view_));
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(image);
  // Draws into a memory image instead of the screen. Both callers have made sure the widget is
  // drawable.
  gtk_widget_draw(GTK_WIDGET(view_), cr);
  cairo_destroy(cr);
  const bool content = surface_has_content(image);
  cairo_surface_destroy(image);
  return content;
}

void FirstPaintWatch::check(int tries_left) {
  // A crash may have moved the view to software while the timer ran.
  if (!accelerated_) return;
  // A hidden window draws nothing: check again once it is shown.
  if (!gtk_widget_is_drawable(GTK_WIDGET(view_))) {
    postponed_ = true;
    return;
  }
  // Content in the window ends the watch: no further timer is armed.
  if (window_shows_content()) return;
  // The window shows nothing yet: ask the engine whether the page has content.
  struct Pending {
    FirstPaintWatch* watch;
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
        // Released before the `alive` test, so the early return leaks nothing.
        if (snapshot != nullptr) cairo_surface_destroy(snapshot);
        // The watch may be gone by now, so `pending->watch` must not be touched before this test.
        if (!*pending->alive) return;
        FirstPaintWatch& watch = *pending->watch;
        // The snapshot took time, so the painting mode and the window's visibility are tested
        // again.
        if (!watch.accelerated_) return;
        if (!gtk_widget_is_drawable(GTK_WIDGET(watch.view_))) {
          watch.postponed_ = true;
          return;
        }
        // The window is drawn afresh, so the verdict does not rest on how it looked before the
        // snapshot.
        const FirstPaintSample sample{.page_painted = painted,
                                      .window_shows = watch.window_shows_content()};
        switch (judge_first_paint(sample, pending->tries_left)) {
          case FirstPaintVerdict::shown:
          case FirstPaintVerdict::give_up:
            return;
          case FirstPaintVerdict::wait:
            // The count drops by one with each wait, 15 to 14 and so on, and `judge_first_paint`
            // sees it.
            watch.check_later(pending->tries_left - 1, kPaintCheckMs);
            return;
          case FirstPaintVerdict::fall_back:
            watch.fall_back_to_software(
                "A janela não mostrou a página pintada na GPU; passa a pintar em software");
            return;
        }
      },
      new Pending{this, alive_, tries_left});
}

void FirstPaintWatch::fall_back_to_software(const std::string& why) {
  // The flag falls before the reload, so the load it causes and any late callback stop at their
  // first test. The policy is set before the reload too, so the page comes back painted in
  // software.
  accelerated_ = false;
  if (log_) log_(why);
  paint_in_software(view_);
  webkit_web_view_reload(view_);
}

}  // namespace zavo::shell
