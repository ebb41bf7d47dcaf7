/*
 * Carries JSON in and out of HTTP messages. A handler passes its request through parse_json_object
 * and reads fields from the result with the typed readers; bad input leaves them as an HttpError
 * 400 whose text names the problem.
 */
#include "zavo/json_http.hpp"

#include <algorithm>
#include <cctype>

namespace zavo::http {

Response json_response(const nlohmann::json& body, int status) {
  Response out;
  out.status = status;
  out.headers["Content-Type"] = "application/json; charset=utf-8";
  // Replacement keeps invalid UTF-8 from user files from turning into a 500.
  out.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return out;
}

Response error_response(int status, const std::string& detail) {
  return json_response({{"detail", detail}}, status);
}

nlohmann::json parse_json_object(const Request& request) {
  // A blank body counts as {}, so a request whose fields are all optional may omit it.
  if (std::all_of(request.body.begin(), request.body.end(),
                  [](unsigned char c) { return std::isspace(c) != 0; })) {
    return nlohmann::json::object();
  }
  // The last argument turns parse exceptions off; failure shows as a discarded value instead.
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) throw HttpError(400, "Corpo da requisição não é um JSON válido.");
  if (!body.is_object()) throw HttpError(400, "O corpo da requisição deve ser um objeto JSON.");
  return body;
}

// A null value is refused like a missing field, but an empty string passes. A null `label` makes
// the message use the field name.
std::string require_string(const nlohmann::json& body, const char* field, const char* label) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_string()) {
    throw HttpError(400, std::string("Campo '") + (label != nullptr ? label : field) +
                             "' ausente ou não é texto.");
  }
  return it->get<std::string>();
}

// Missing and null both mean "not given"; an empty string is a value.
std::optional<std::string> optional_string(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw HttpError(400, std::string("Campo '") + field + "' não é texto.");
  return it->get<std::string>();
}

std::optional<bool> optional_bool(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // No conversion is made: 1 and "true" are refused.
  if (!it->is_boolean()) {
    throw HttpError(400, std::string("Campo '") + field + "' deve ser verdadeiro ou falso.");
  }
  return it->get<bool>();
}

}  // namespace zavo::http
