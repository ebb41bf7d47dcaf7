#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zavo::cloud {

// One JSON line on stderr. Callers pass only identifiers and outcomes: never a
// token, password, key or file content.
void log_event(const std::string& level, const std::string& event, const nlohmann::json& fields);

}  // namespace zavo::cloud
