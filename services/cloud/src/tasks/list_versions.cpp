#include "tasks/list_versions.hpp"

#include "util/crypto.hpp"
#include "zavo/json_http.hpp"

namespace zavo::cloud {

namespace {

// Raised when the lists' JSON changes shape, so tags of the old form never match.
constexpr const char* kFormat = "1";

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view opaque(std::string_view tag) {
  tag = trim_spaces(tag);
  if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
  return tag;
}

}  // namespace

std::string ListVersions::tag(const std::string& user_id, std::string_view list) {
  const std::string name(list);
  auto row =
      db_.query_one("SELECT version, nonce FROM list_versions WHERE user_id = ? AND list_name = ?",
                    {user_id, name});
  if (!row) {
    // The first poll of the account makes the row; two at once agree on the
    // one that won.
    db_.execute(
        "INSERT INTO list_versions (user_id, list_name, version, nonce) VALUES (?, ?, 0, ?) "
        "ON CONFLICT DO NOTHING",
        {user_id, name, crypto::random_id()});
    row = db_.query_one(
        "SELECT version, nonce FROM list_versions WHERE user_id = ? AND list_name = ?",
        {user_id, name});
    if (!row) throw std::runtime_error("list_versions: row missing after insert");
  }
  return "W/\"" + name + "-" + kFormat + "-" + row->text(1) + "-" +
         std::to_string(row->integer(0)) + "\"";
}

bool etag_matches(std::string_view if_none_match, std::string_view tag) {
  const std::string_view wanted = opaque(tag);
  while (!if_none_match.empty()) {
    auto comma = if_none_match.find(',');
    std::string_view one = opaque(if_none_match.substr(0, comma));
    if (one == "*" || one == wanted) return true;
    if (comma == std::string_view::npos) break;
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

http::Response conditional_list(const http::Request& req, const std::string& tag,
                                const std::function<nlohmann::json()>& build) {
  http::Response res;
  if (etag_matches(req.header("If-None-Match"), tag)) {
    res.status = 304;
  } else {
    res = http::json_response(build());
  }
  res.headers["ETag"] = tag;
  // Every poll asks again; only the tag saves the body.
  res.headers["Cache-Control"] = "private, no-cache";
  return res;
}

}  // namespace zavo::cloud
