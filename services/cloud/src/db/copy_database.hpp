#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "db/database.hpp"

namespace zavo::cloud {

// Copies every row of an SQLite database into another database whose schema
// is at the same version and which holds no accounts yet, in one transaction
// of the target, tables in creation order so references find their rows.
// Returns the rows copied per table. Throws, copying nothing, when the target
// already has accounts or the versions differ.
std::map<std::string, std::int64_t> copy_sqlite_database(Database& from, Database& to);

}  // namespace zavo::cloud
