/*
 * Makes and restores copies of the database, through SQLite's backup API for a file and through
 * pg_dump and pg_restore for a PostgreSQL server. A backup is written to a temporary file beside
 * its target and renamed over it once complete. A restore first checks that the destination is
 * free of the service's data, brings the copy in, looks for the `schema_migrations` table, then
 * runs the migrations and clears `list_versions`. Failures are thrown as std::runtime_error with a
 * message for the operator.
 */
#include "db/backup.hpp"

#include <fcntl.h>
#include <libpq-fe.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "db/database.hpp"

extern char** environ;

namespace zavo::cloud {

namespace fs = std::filesystem;

namespace {

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// The handle takes ownership before the result is checked, because sqlite3_open_v2 usually hands
// back a connection even when it fails, and that one must be closed too. It is also where the
// error message comes from.
SqliteHandle open_file(const fs::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  SqliteHandle handle(db);
  if (rc != SQLITE_OK) {
    throw std::runtime_error("não foi possível abrir " + file.string() + ": " +
                             (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  sqlite3_busy_timeout(db, 10000);
  return handle;
}

// Copies every page of `from` into `to` in one step: one read transaction,
// so the copy is one moment of the source even while others write to it.
void copy_pages(sqlite3* from, sqlite3* to) {
  sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
  if (b == nullptr) throw std::runtime_error(sqlite3_errmsg(to));
  int rc = SQLITE_OK;
  // A busy or locked database is tried again up to 100 times with 100 ms between tries. If it
  // never frees, `rc` keeps the last code and the check after the loop throws.
  for (int tries = 0; tries < 100; ++tries) {
    rc = sqlite3_backup_step(b, -1);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
    sqlite3_sleep(100);
  }
  // Called whatever the outcome, since it frees the backup object; the result is judged by the
  // code of the last step.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE)
    throw std::runtime_error(std::string("cópia interrompida: ") + sqlite3_errstr(rc));
}

// Same folder as the target, so the rename stays within one file system and replaces the target in
// one step. "copia.db" becomes ".copia.db.parcial".
fs::path temporary_beside(const fs::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".parcial");
}

// The copy goes to a temporary file first: `to` is either the old file or
// the whole new one.
void finish_file(const fs::path& tmp, const fs::path& to) {
  ::chmod(tmp.c_str(), 0600);
  fs::rename(tmp, to);
}

// Quotes a value by libpq's connection string rules, where a backslash escapes quotes and
// backslashes: d'água becomes 'd\'água'. Spaces inside the quotes need nothing.
void single_quote(std::string& out, const std::string& value) {
  out.push_back('\'');
  for (char c : value) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('\'');
}

struct PgCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};

std::unique_ptr<PGconn, PgCloser> connect_pg(const std::string& url) {
  std::unique_ptr<PGconn, PgCloser> c(PQconnectdb(url.c_str()));
  // PQconnectdb returns null only when out of memory; other failures come as a connection with a
  // bad status, which still holds the message. The address is redacted because it may carry the
  // password.
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    std::string why = c ? PQerrorMessage(c.get()) : "sem memória";
    throw std::runtime_error("não foi possível conectar a " + redact_database_url(url) + ": " +
                             why);
  }
  return c;
}

// Runs a query that must give exactly one row and returns its first column. NULL comes back as "",
// which is how the callers see that to_regclass found no table. The message is copied before
// PQclear frees it.
std::string one_value(PGconn* c, const char* sql) {
  PGresult* r = PQexec(c, sql);
  std::string out;
  bool ok = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1;
  if (ok && PQgetisnull(r, 0, 0) == 0) out = PQgetvalue(r, 0, 0);
  std::string why = PQresultErrorMessage(r);
  PQclear(r);
  if (!ok) throw std::runtime_error(why);
  return out;
}

// The newest PostgreSQL client tool of that name: a dump must come from a
// pg_dump at least as new as the server.
std::string pg_tool(const std::string& name) {
  std::vector<fs::path> found;
  std::error_code ec;
  // With the error code given, a missing folder yields an empty loop instead of an exception; the
  // bare name is then returned and posix_spawnp looks it up in PATH.
  for (const auto& dir : fs::directory_iterator("/usr/lib/postgresql", ec)) {
    fs::path tool = dir.path() / "bin" / name;
    if (fs::exists(tool)) found.push_back(tool);
  }
  // Compared as numbers, since as text "9.6" would sort after "16". A folder whose name does not
  // start with a number counts as 0 and comes first, so it is chosen last.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    auto version = [](const fs::path& p) {
      try {
        return std::stoi(p.parent_path().parent_path().filename().string());
      } catch (const std::exception&) {
        return 0;
      }
    };
    return version(a) < version(b);
  });
  return found.empty() ? name : found.back().string();
}

// Runs a PostgreSQL tool with the password in PGPASSWORD; its messages go to
// our standard error as they come.
void run_pg_tool(const std::string& tool, std::vector<std::string> args,
                 const std::string& password, const fs::path& output = {}) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited PGPASSWORD is dropped, so that the tool sees the password of this connection or
    // none.
    if (std::strncmp(*e, "PGPASSWORD=", 11) != 0) env_text.emplace_back(*e);
  }
  if (!password.empty()) env_text.push_back("PGPASSWORD=" + password);
  // These pointers, like those in `argv` below, refer to the strings' own buffers, so both string
  // vectors must be complete before this and stay untouched until the process is spawned. The null
  // entry at the end marks where each array stops.
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string path = pg_tool(tool);
  args.insert(args.begin(), path);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    // Opened in the child in place of its standard output, owner-only from the start; standard
    // error is left alone, so messages still show.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  // Returns the error number itself instead of setting errno, which is why `rc` goes to strerror.
  int rc = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error(tool + " não pôde ser iniciado: " + std::strerror(rc));
  int status = 0;
  // A signal handled by this process can interrupt the wait; it is resumed so the child's status
  // is collected.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed by a signal counts as failed, just like one with a non-zero exit code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(tool + " terminou com erro");
  }
}

// The table of contents of a copy and the part of it to restore, removed
// when done.
struct TempFiles {
  fs::path toc;
  fs::path kept;
  explicit TempFiles(const fs::path& beside) {
    std::string base =
        (fs::temp_directory_path() / ("zavo-restauro-" + std::to_string(::getpid()) + "-"))
            .string();
    toc = base + "indice.txt";
    kept = base + "restaurar.txt";
    (void)beside;
  }
  // The error code overloads keep a file that can't be removed from throwing out of the
  // destructor, which may be running while another exception unwinds.
  ~TempFiles() {
    std::error_code ec;
    fs::remove(toc, ec);
    fs::remove(kept, ec);
  }
};

}  // namespace

// libpq does the parsing, so both URLs and keyword text are accepted. "user=ana password=x
// dbname=zavo" gives the conninfo "user='ana' dbname='zavo'" and the password "x". Callers put the
// first on a command line, which other users of the machine may be able to list, and pass the
// second through the environment.
SplitConnection split_password(const std::string& url) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &error);
  if (options == nullptr) {
    std::string why = error != nullptr ? error : "endereço inválido";
    PQfreemem(error);
    throw std::runtime_error("endereço do banco inválido: " + why);
  }
  SplitConnection out;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // The parsed list names every option libpq knows; those the address did not set have no value
    // and are left out, so libpq's defaults still apply to them.
    if (o->val == nullptr || *o->val == '\0') continue;
    if (std::strcmp(o->keyword, "password") == 0) {
      out.password = o->val;
      continue;
    }
    if (!out.conninfo.empty()) out.conninfo.push_back(' ');
    out.conninfo += o->keyword;
    out.conninfo.push_back('=');
    single_quote(out.conninfo, o->val);
  }
  PQconninfoFree(options);
  return out;
}

void backup_sqlite(const fs::path& db_file, const fs::path& to) {
  if (!fs::exists(db_file)) throw std::runtime_error("não há banco em " + db_file.string());
  auto from = open_file(db_file, SQLITE_OPEN_READONLY);
  fs::path tmp = temporary_beside(to);
  // Clears what an interrupted backup may have left; copying would otherwise start on top of an
  // old file.
  fs::remove(tmp);
  {
    // The mask makes SQLite create the file owner-only, so its contents are not readable by others
    // even before finish_file sets the mode. It applies to the whole process, hence its short
    // span.
    mode_t old = ::umask(077);
    auto dest = open_file(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ::umask(old);
    copy_pages(from.get(), dest.get());
  }
  finish_file(tmp, to);
}

void restore_sqlite(const fs::path& from, const fs::path& db_file) {
  if (fs::exists(db_file)) {
    throw std::runtime_error("a pasta já tem um banco (" + db_file.string() +
                             "); restaure numa pasta sem banco");
  }
  {
    auto source = open_file(from, SQLITE_OPEN_READONLY);
    sqlite3_stmt* st = nullptr;
    std::string check;
    // A sound file answers with the single word "ok". If the statement can't be prepared or gives
    // no row, `check` stays empty and the copy is refused as well.
    if (sqlite3_prepare_v2(source.get(), "PRAGMA quick_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    if (check != "ok")
      throw std::runtime_error(from.string() + " não é uma cópia íntegra do banco");
    fs::path tmp = temporary_beside(db_file);
    fs::remove(tmp);
    mode_t old = ::umask(077);
    auto dest = open_file(tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ::umask(old);
    copy_pages(source.get(), dest.get());
    // Closes the new database before its file is renamed, so SQLite no longer holds it under the
    // temporary name.
    dest.reset();
    finish_file(tmp, db_file);
  }
  auto db = open_sqlite(db_file);
  // A sound SQLite file may still belong to something else. The migrations table tells them apart,
  // and the file is removed so that the folder has no database and the restore can be tried again.
  if (!db->query_one("SELECT 1 FROM sqlite_master WHERE name = 'schema_migrations'", {})) {
    fs::remove(db_file);
    throw std::runtime_error(from.string() + " não é uma cópia do banco do Zavo");
  }
  migrate(*db);
  db->execute("DELETE FROM list_versions");
}

void backup_postgres(const std::string& url, const fs::path& to) {
  SplitConnection split = split_password(url);
  std::string schema;
  {
    auto c = connect_pg(url);
    // The dump is limited to the schema this connection works in, so other schemas of the same
    // database stay out of the copy.
    schema = one_value(c.get(), "SELECT current_schema()");
    if (one_value(c.get(), "SELECT to_regclass('schema_migrations')::text").empty()) {
      throw std::runtime_error("o banco " + redact_database_url(url) + " não tem dados do Zavo");
    }
  }
  fs::path tmp = temporary_beside(to);
  fs::remove(tmp);
  // pg_dump inherits the mask and creates its output file itself, so this is what makes the dump
  // owner-only while it is being written.
  mode_t old = ::umask(077);
  try {
    run_pg_tool("pg_dump",
                {"--format=custom", "--no-owner", "--no-privileges", "--schema=" + schema,
                 "--file=" + tmp.string(), "--dbname=" + split.conninfo},
                split.password);
  } catch (...) {
    ::umask(old);
    // A failed dump leaves no partial file, and an earlier copy at `to` is untouched because the
    // rename was not reached.
    fs::remove(tmp);
    throw;
  }
  ::umask(old);
  finish_file(tmp, to);
}

void restore_postgres(const fs::path& from, const std::string& url) {
  if (!fs::exists(from)) throw std::runtime_error("não há cópia em " + from.string());
  SplitConnection split = split_password(url);
  {
    auto c = connect_pg(url);
    if (!one_value(c.get(), "SELECT to_regclass('schema_migrations')::text").empty()) {
      throw std::runtime_error("o banco " + redact_database_url(url) +
                               " já tem dados do Zavo; restaure num banco vazio");
    }
  }
  // The copy's own schema entry is left out and the schema made here when
  // missing: a new database already has "public", which pg_restore would
  // refuse to create again.
  TempFiles lists(from);
  // Only lists the archive's contents, without connecting to a database, so it needs no password.
  run_pg_tool("pg_restore", {"--list", from.string()}, "", lists.toc);
  std::vector<std::string> schemas;
  {
    std::ifstream in(lists.toc);
    std::ofstream out(lists.kept);
    // Matches a line such as "5; 2615 2200 SCHEMA - public postgres" and captures "public". The
    // semicolon then written in front turns the line into a comment for pg_restore, which skips
    // that entry.
    static const std::regex schema_entry(R"(^\d+; \d+ \d+ SCHEMA - (\S+) )");
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, schema_entry)) {
        schemas.push_back(m[1]);
        out << ';';
      }
      out << line << '\n';
    }
  }
  {
    auto c = connect_pg(url);
    for (const auto& name : schemas) {
      // The name is read from the copy, so it is quoted as an identifier; this also keeps capitals
      // and unusual characters. The result is allocated by libpq and freed once it is in the
      // statement.
      char* quoted = PQescapeIdentifier(c.get(), name.c_str(), name.size());
      std::string sql = std::string("CREATE SCHEMA IF NOT EXISTS ") + quoted;
      PQfreemem(quoted);
      PGresult* r = PQexec(c.get(), sql.c_str());
      bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      std::string why = PQresultErrorMessage(r);
      PQclear(r);
      if (!ok) throw std::runtime_error(why);
    }
  }
  // The first error ends the restore and the single transaction undoes its tables and rows, so a
  // retry finds no service data. Schemas created just above were made on another connection and
  // remain, which IF NOT EXISTS allows for.
  run_pg_tool("pg_restore",
              {"--no-owner", "--no-privileges", "--exit-on-error", "--single-transaction",
               "--use-list=" + lists.kept.string(), "--dbname=" + split.conninfo, from.string()},
              split.password);
  {
    // The copy lands in the schema it was taken from; an address whose
    // search path names another would find nothing there.
    auto c = connect_pg(url);
    if (one_value(c.get(), "SELECT to_regclass('schema_migrations')::text").empty()) {
      throw std::runtime_error("a cópia foi restaurada num esquema que " +
                               redact_database_url(url) + " não usa (search_path)");
    }
  }
  auto db = open_postgres(url, 1);
  // Runs after the search path check, since on a connection that can't see the restored tables the
  // migrations would not find the copy's version.
  migrate(*db);
  db->execute("DELETE FROM list_versions");
}

}  // namespace zavo::cloud
