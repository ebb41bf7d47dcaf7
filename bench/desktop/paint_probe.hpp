#pragma once
// Shared by both benchmark programs: waits for the page's first contentful
// paint and prints it as epoch milliseconds, so the runner can subtract the
// moment it started the process.
#include <webkit2/webkit2.h>

#include <cstdio>

namespace bench {

inline constexpr const char* kPaintScript =
    "const e = performance.getEntriesByType('paint')"
    ".find((p) => p.name === 'first-contentful-paint');"
    "return e ? performance.timeOrigin + e.startTime : null;";

inline void poll_first_paint(WebKitWebView* view) {
  webkit_web_view_call_async_javascript_function(
      view, kPaintScript, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        auto* view = WEBKIT_WEB_VIEW(source);
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(view, result, nullptr);
        if (value != nullptr && jsc_value_is_number(value)) {
          std::printf("PAINT %.3f\n", jsc_value_to_double(value));
          std::fflush(stdout);
          g_object_unref(value);
          return;
        }
        if (value != nullptr) g_object_unref(value);
        g_timeout_add_once(
            20, [](gpointer v) { poll_first_paint(WEBKIT_WEB_VIEW(v)); }, view);
      },
      nullptr);
}

}  // namespace bench
