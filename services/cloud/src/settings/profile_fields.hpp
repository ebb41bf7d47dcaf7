// The wire formats the engine speaks and the checks on a model profile's
// endpoint, shared by every route that takes them (stored profiles, probes,
// the set-up assistant).
#pragma once

#include <array>
#include <string>

#include "util/json.hpp"

namespace zavo::cloud {

inline constexpr std::array<const char*, 3> kWireFormats{"anthropic", "openai-compatible",
                                                         "ollama"};

// The body's `wire_format`; HttpError 400 when missing or not one of kWireFormats.
std::string checked_wire_format(const json& body);

// HttpError 400 unless `url` starts with http:// or https:// (or, when not
// `required`, is empty).
void check_base_url(const std::string& url, bool required);

}  // namespace zavo::cloud
