/*
 * Reads, upserts and deletes single rows of user_settings, each addressed by account and name
 * together, with all values bound as parameters.
 */
#include "util/user_settings.hpp"

namespace zavo::cloud {

std::optional<std::string> get_user_setting(Database& db, const std::string& user,
                                            const std::string& name) {
  auto row =
      db.query_one("SELECT value FROM user_settings WHERE user_id = ? AND name = ?", {user, name});
  // A missing row gives nullopt, which callers can tell apart from a stored empty string.
  if (!row) return std::nullopt;
  return row->text(0);
}

void put_user_setting(Database& db, const std::string& user, const std::string& name,
                      const std::string& value) {
  // The upsert relies on a unique key over (user_id, name).
  db.execute(
      "INSERT INTO user_settings (user_id, name, value) VALUES (?, ?, ?) ON CONFLICT (user_id, "
      "name) DO UPDATE SET value = excluded.value",
      {user, name, value});
}

void erase_user_setting(Database& db, const std::string& user, const std::string& name) {
  db.execute("DELETE FROM user_settings WHERE user_id = ? AND name = ?", {user, name});
}

}  // namespace zavo::cloud
