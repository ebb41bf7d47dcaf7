#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "db/database.hpp"
#include "zavo/http.hpp"

namespace zavo::cloud {

// The entity tags of the lists the interface polls. Each account's list has a
// counter in the database that triggers raise on every write changing what
// the list shows, so the tag costs one indexed read however long the list
// is, and every instance sharing the database agrees on it.
class ListVersions {
 public:
  explicit ListVersions(Database& db) : db_(db) {}

  // The list's current tag, a weak entity tag; read it before building the
  // list, so that a write in between only costs the client one more answer.
  std::string tag(const std::string& user_id, std::string_view list);

 private:
  Database& db_;
};

// True when an If-None-Match value names `tag` (weak comparison) or is "*".
bool etag_matches(std::string_view if_none_match, std::string_view tag);

// Answers a polled list: 304 without a body when the client holds `tag`,
// else `build()` as JSON carrying the tag.
http::Response conditional_list(const http::Request& req, const std::string& tag,
                                const std::function<nlohmann::json()>& build);

}  // namespace zavo::cloud
