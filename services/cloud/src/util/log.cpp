/*
 * Writes each event as one JSON line to standard error, with a mutex keeping concurrent lines
 * whole.
 */
#include "util/log.hpp"

#include <cstdio>
#include <mutex>

#include "util/clock.hpp"

namespace zavo::cloud {

void log_event(const std::string& level, const std::string& event, const nlohmann::json& fields) {
  nlohmann::json line = fields.is_object() ? fields : nlohmann::json::object();
  // Set after the copy, these keys override the caller's fields of the same name.
  line["ts"] = now_iso();
  line["level"] = level;
  line["event"] = event;
  line["service"] = "zavo-cloud";
  // Invalid UTF-8 is replaced; the default handler would throw.
  std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace zavo::cloud
