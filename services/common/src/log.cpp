/*
 * Writes each event as one line of JSON on stderr. info, warn and error pass through emit, which
 * stops if logging is off, lets format build the redacted line, and then writes it under a lock so
 * that lines from different threads do not mix. The switch and the service name are shared by the
 * whole process.
 */
#include "zavo/log.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace zavo::log {

namespace {
std::atomic<bool> enabled{true};
std::mutex output_mutex;
std::mutex service_mutex;
std::string service_name;

// Matches words anywhere in the lowercased key, so "API_KEY" is hidden, and so is "metadata"
// because it contains "data".
bool is_sensitive(std::string key) {
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static const char* const kWords[] = {"token",    "password",      "senha",  "key",
                                       "secret",   "authorization", "cookie", "content",
                                       "conteudo", "texto",         "body",   "data"};
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const char* word) { return key.find(word) != std::string::npos; });
}

// A sensitive key hides its whole value, nested objects included; other containers are searched
// further. Only keys are judged, so a secret inside an ordinary text value passes through.
nlohmann::json redact(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, item] : value.items()) {
      out[key] = is_sensitive(key) ? nlohmann::json("[redacted]") : redact(item);
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& item : value) out.push_back(redact(item));
    return out;
  }
  return value;
}

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  // Fills a local struct, unlike gmtime, whose result is shared between threads; UTC is what the
  // 'Z' states.
  gmtime_r(&seconds, &utc);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

void emit(std::string_view level, std::string_view event, const nlohmann::json& fields) {
  if (!enabled.load()) return;
  // Built before locking, so the service lock and the output lock are not held together.
  auto line = format(level, event, fields);
  std::lock_guard lock(output_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

std::string format(std::string_view level, std::string_view event, const nlohmann::json& fields) {
  // The standard fields are set after redaction and replace caller fields of the same name. Fields
  // that are not an object are dropped.
  nlohmann::json line = fields.is_object() ? redact(fields) : nlohmann::json::object();
  line["ts"] = timestamp();
  line["level"] = level;
  line["event"] = event;
  {
    std::lock_guard lock(service_mutex);
    if (!service_name.empty()) line["service"] = service_name;
  }
  // Without indentation the dump stays on one line, as line breaks inside strings are escaped.
  // Invalid UTF-8 is replaced, where the default would throw.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void info(std::string_view event, const nlohmann::json& fields) { emit("info", event, fields); }
void warn(std::string_view event, const nlohmann::json& fields) { emit("warn", event, fields); }
void error(std::string_view event, const nlohmann::json& fields) { emit("error", event, fields); }
void set_service(std::string_view name) {
  std::lock_guard lock(service_mutex);
  service_name = name;
}
void set_enabled(bool on) { enabled.store(on); }

}  // namespace zavo::log
