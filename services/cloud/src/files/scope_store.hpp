/*
 * Models a user's folder scope and its storage by user id; scopes are read and replaced whole, so
 * changing one field means get, edit, then set.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

struct Scope {
  std::string root_path;
  std::vector<std::string> allowed_paths;
  std::string autonomy_level = "ask_on_irreversible";

  [[nodiscard]] json to_json() const;
  // Every folder the user authorised: the root and the extra paths.
  [[nodiscard]] std::vector<std::string> roots() const;
};

class ScopeStore {
 public:
  explicit ScopeStore(Database& db) : db_(db) {}
  std::optional<Scope> get(const std::string& user_id);
  void set(const std::string& user_id, const Scope& scope);
  void clear(const std::string& user_id);

 private:
  // Borrowed: the database must outlive this store.
  Database& db_;
};

}  // namespace zavo::cloud
