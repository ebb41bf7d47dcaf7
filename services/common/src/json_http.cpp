#include "zavo/json_http.hpp"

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
  if (request.body.empty()) throw HttpError(400, "Corpo JSON ausente.");
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded()) throw HttpError(400, "Corpo da requisição não é um JSON válido.");
  if (!body.is_object()) throw HttpError(400, "O corpo da requisição deve ser um objeto JSON.");
  return body;
}

std::string require_string(const nlohmann::json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_string()) {
    throw HttpError(400, std::string("Campo '") + field + "' ausente ou não é texto.");
  }
  return it->get<std::string>();
}

}  // namespace zavo::http
