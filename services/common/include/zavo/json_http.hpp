// JSON replies and body parsing with the house error shape {"detail": "..."}.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "zavo/http.hpp"

namespace zavo::http {

Response json_response(const nlohmann::json& body, int status = 200);
Response error_response(int status, const std::string& detail);

// Parses the request body as a JSON object; throws HttpError 400 with a clear
// Portuguese detail when it is not one.
nlohmann::json parse_json_object(const Request& request);

// Required string field of a parsed body; HttpError 400 when missing or not text.
std::string require_string(const nlohmann::json& body, const char* field);

}  // namespace zavo::http
