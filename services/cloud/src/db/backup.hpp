#pragma once

#include <filesystem>
#include <string>

namespace zavo::cloud {

// Copies of the service's database that operators keep and bring back.
//
// SQLite: SQLite's online backup of the data folder's file, taken while the
// service runs (a consistent snapshot; the service's writers go on in its
// write-ahead log). PostgreSQL: pg_dump's custom format of the service's
// schema, restored with pg_restore; the connection's password reaches them
// in the environment, never on a command line or in a message.
//
// Neither copy holds secrets.json: the profiles' keys stay sealed with it,
// so it is kept apart and must sit in the data folder a copy is restored to.

// Writes the copy to `to` (created owner-only, replaced whole at the end).
void backup_sqlite(const std::filesystem::path& db_file, const std::filesystem::path& to);
void backup_postgres(const std::string& url, const std::filesystem::path& to);

// Brings a copy back into a database that holds no data of the service yet,
// then brings its schema up to this build's and renews the polled lists'
// tags, so no client's tag from before names a list of the copy.
void restore_sqlite(const std::filesystem::path& from, const std::filesystem::path& db_file);
void restore_postgres(const std::filesystem::path& from, const std::string& url);

// The connection's keywords as libpq's "key='value' …" text without the
// password, and the password alone ("" for none).
struct SplitConnection {
  std::string conninfo;
  std::string password;
};
SplitConnection split_password(const std::string& url);

}  // namespace zavo::cloud
