/*
 * Keeps one folder scope per user in the scopes table, with the extra paths stored as a JSON array
 * in a text column.
 */
#include "files/scope_store.hpp"

namespace zavo::cloud {

json Scope::to_json() const {
  return json{{"root_path", root_path},
              {"allowed_paths", allowed_paths},
              {"autonomy_level", autonomy_level}};
}

std::vector<std::string> Scope::roots() const {
  // The main root comes first; repeated paths are kept.
  std::vector<std::string> out{root_path};
  out.insert(out.end(), allowed_paths.begin(), allowed_paths.end());
  return out;
}

std::optional<Scope> ScopeStore::get(const std::string& user_id) {
  auto row = db_.query_one(
      "SELECT root_path, allowed_paths, autonomy_level FROM scopes WHERE user_id = ?", {user_id});
  if (!row) return std::nullopt;
  Scope s;
  s.root_path = row->text(0);
  // Parsing without exceptions: malformed text yields a value that is not an array, leaving the
  // extra paths empty.
  json allowed = json::parse(row->text(1), nullptr, false);
  if (allowed.is_array()) {
    for (const auto& a : allowed) {
      if (a.is_string()) s.allowed_paths.push_back(a.get<std::string>());
    }
  }
  s.autonomy_level = row->text(2);
  return s;
}

void ScopeStore::set(const std::string& user_id, const Scope& s) {
  // One transaction, so a failed insert does not lose the old scope.
  db_.transaction([&] {
    db_.execute("DELETE FROM scopes WHERE user_id = ?", {user_id});
    db_.execute(
        "INSERT INTO scopes (user_id, root_path, allowed_paths, autonomy_level) VALUES (?, ?, ?, "
        "?)",
        {user_id, s.root_path, json(s.allowed_paths).dump(), s.autonomy_level});
  });
}

void ScopeStore::clear(const std::string& user_id) {
  db_.execute("DELETE FROM scopes WHERE user_id = ?", {user_id});
}

}  // namespace zavo::cloud
