/*
 * Access to per-account settings by name, where an absent setting is nullopt and callers supply
 * their own default.
 */
#pragma once

#include <optional>
#include <string>

#include "db/database.hpp"

namespace zavo::cloud {

// One account's named settings (the `user_settings` table).
std::optional<std::string> get_user_setting(Database& db, const std::string& user,
                                            const std::string& name);
// Replaces the value if the name is already set.
void put_user_setting(Database& db, const std::string& user, const std::string& name,
                      const std::string& value);
void erase_user_setting(Database& db, const std::string& user, const std::string& name);

}  // namespace zavo::cloud
