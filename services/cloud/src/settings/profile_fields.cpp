/*
 * Checks a profile's wire format and address, answering 400 on a bad value, and turns a stored row
 * into the JSON the interface reads.
 */
#include "settings/profile_fields.hpp"

#include <algorithm>

#include "zavo/json_http.hpp"

namespace zavo::cloud {

std::string checked_wire_format(const json& body) {
  std::string wire = http::require_string(body, "wire_format", "formato");
  if (std::find(kWireFormats.begin(), kWireFormats.end(), wire) == kWireFormats.end()) {
    throw http::HttpError(400, "Formato de API desconhecido: " + wire + ".");
  }
  return wire;
}

void check_base_url(const std::string& url, bool required) {
  if ((required || !url.empty()) && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    throw http::HttpError(400, "O endereço base deve começar com http:// ou https://.");
  }
}

json stored_profile_json(const Row& row) {
  json f = json::parse(row.text(1), nullptr, false);
  // Unreadable fields still give an entry with its id.
  if (!f.is_object()) f = json::object();
  f["id"] = row.text(0);
  f["has_api_key"] = !row.is_null(2);
  return f;
}

}  // namespace zavo::cloud
