#pragma once
// Shared by both benchmark programs: waits for the page's first contentful
// paint and prints it as epoch milliseconds, so the runner can subtract the
// moment it started the process. With ZAVO_BENCH_READY naming a file of
// function bodies (separated by lines "//--"), each body in turn is run every
// 50 ms until it returns a number (epoch milliseconds), printed as
// "READY<n> <ms>"; a body may act on the page meanwhile (open a task).
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline constexpr const char* kPaintScript =
    "const e = performance.getEntriesByType('paint')"
    ".find((p) => p.name === 'first-contentful-paint');"
    "return e ? performance.timeOrigin + e.startTime : null;";

struct Probe {
  WebKitWebView* view;
  std::vector<std::string> scripts;  // run in turn
  std::string label;                 // followed by the script's number when several
  std::size_t current = 0;
};

inline void poll(Probe* probe) {
  webkit_web_view_call_async_javascript_function(
      probe->view, probe->scripts[probe->current].c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* probe = static_cast<Probe*>(data);
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr && jsc_value_is_number(value)) {
          const std::string label = probe->scripts.size() > 1
                                        ? probe->label + std::to_string(probe->current + 1)
                                        : probe->label;
          std::printf("%s %.3f\n", label.c_str(), jsc_value_to_double(value));
          std::fflush(stdout);
          g_object_unref(value);
          if (++probe->current == probe->scripts.size()) {
            delete probe;
            return;
          }
        }
        if (value != nullptr) g_object_unref(value);
        g_timeout_add_once(
            50, [](gpointer p) { poll(static_cast<Probe*>(p)); }, probe);
      },
      probe);
}

inline void poll_first_paint(WebKitWebView* view) {
  poll(new Probe{view, {kPaintScript}, "PAINT"});
  const char* ready = std::getenv("ZAVO_BENCH_READY");
  gchar* text = nullptr;
  if (ready == nullptr || !g_file_get_contents(ready, &text, nullptr, nullptr)) return;
  std::vector<std::string> scripts(1);
  std::istringstream lines(text);
  g_free(text);
  for (std::string line; std::getline(lines, line);) {
    if (line == "//--") {
      scripts.emplace_back();
    } else {
      scripts.back() += line + "\n";
    }
  }
  poll(new Probe{view, scripts, "READY"});
}

}  // namespace bench
