// JSON replies and body parsing with the house error shape {"detail": "..."}.
// One rule set for every service: an empty body reads as an empty object (the
// interface posts actions without one), and anything the service cannot take
// as sent, from unreadable JSON to a missing field, is a 400 naming the fault.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "zavo/http.hpp"

namespace zavo::http {

Response json_response(const nlohmann::json& body, int status = 200);
Response error_response(int status, const std::string& detail);

// Parses the request body as a JSON object (an empty or blank body is {});
// throws HttpError 400 with a clear Portuguese detail when it is not one.
nlohmann::json parse_json_object(const Request& request);

// Required string field of a parsed body; HttpError 400 when missing or not
// text. The detail names the field by `label` (the field's own name by default).
std::string require_string(const nlohmann::json& body, const char* field,
                           const char* label = nullptr);

// Optional fields: absent or null is nullopt; another type is a 400.
std::optional<std::string> optional_string(const nlohmann::json& body, const char* field);
std::optional<bool> optional_bool(const nlohmann::json& body, const char* field);

}  // namespace zavo::http
