// Structured logging: one JSON line per event on stderr. Values of fields whose
// name suggests a secret or user content (token, password, senha, key, secret,
// authorization, cookie, content, conteudo, texto, body, data) are replaced by
// "[redacted]", so callers cannot leak them by accident.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace zavo::log {

void info(std::string_view event, const nlohmann::json& fields = nlohmann::json::object());
void warn(std::string_view event, const nlohmann::json& fields = nlohmann::json::object());
void error(std::string_view event, const nlohmann::json& fields = nlohmann::json::object());

// The line that would be written (for tests).
std::string format(std::string_view level, std::string_view event, const nlohmann::json& fields);

// Names the program in every line ("service"), for logs gathered in one place.
void set_service(std::string_view name);

// Silences output (tests that provoke errors on purpose).
void set_enabled(bool enabled);

}  // namespace zavo::log
