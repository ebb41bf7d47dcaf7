// The wire formats the engine speaks, the checks on a model profile's
// endpoint and a stored profile's public form, shared by every route that
// takes or shows them (stored profiles, probes, status, the set-up assistant).
#pragma once

#include <array>
#include <string>

#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

inline constexpr std::array<const char*, 3> kWireFormats{"anthropic", "openai-compatible",
                                                         "ollama"};

// The body's `wire_format`; HttpError 400 when missing or not one of kWireFormats.
std::string checked_wire_format(const json& body);

// HttpError 400 unless `url` starts with http:// or https:// (or, when not
// `required`, is empty).
void check_base_url(const std::string& url, bool required);

// A stored profile as the interface reads it, from a row of (id, fields,
// api_key_sealed): its fields with `id` and `has_api_key`, never the key.
json stored_profile_json(const Row& row);

}  // namespace zavo::cloud
