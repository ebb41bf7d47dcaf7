/*
 * Stores and reads rows in one SQLite connection shared by all threads, and defines the Row
 * conversions and query_one that do not depend on the engine. query and execute take the mutex,
 * fetch or prepare a cached statement, bind the values, step it to the end and reset it for the
 * next use. transaction holds the same recursive mutex around its body, so calls made inside it on
 * the same thread pass while other threads wait until it ends. SQLite failures surface as
 * SqliteError.
 */
#include <sqlite3.h>

#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "db/database.hpp"

namespace zavo::cloud {

bool Row::is_null(std::size_t i) const {
  return std::holds_alternative<std::nullptr_t>(values_.at(i));
}

// Numbers become decimal text, so 0.5 gives "0.500000", and null gives an empty string. Use
// opt_text where null and empty must differ. An index past the last column throws
// std::out_of_range.
std::string Row::text(std::size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Blob>(&v)) return b->bytes;
  if (const auto* n = std::get_if<std::int64_t>(&v)) return std::to_string(*n);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return {};
}

std::optional<std::string> Row::opt_text(std::size_t i) const {
  if (is_null(i)) return std::nullopt;
  return text(i);
}

// A double loses its fraction (2.9 gives 2). Text goes through std::stoll: empty gives 0, "12abc"
// gives 12, and text that does not start with a number throws. Null and blobs give 0.
std::int64_t Row::integer(std::size_t i) const {
  const Value& v = values_.at(i);
  if (const auto* n = std::get_if<std::int64_t>(&v)) return *n;
  if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : std::stoll(*s);
  return 0;
}

// Applies to text only; a Blob may hold NUL bytes.
void check_storable(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v); s && s->find('\0') != std::string::npos) {
    throw TextWithNul();
  }
}

// The whole result is fetched before the first row is taken, so a query that can match many rows
// should limit itself in its SQL.
std::optional<Row> Database::query_one(std::string_view sql, const std::vector<Value>& params) {
  auto rows = query(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

namespace {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
      // SQLite usually leaves a handle behind even when opening fails. It holds the message and
      // still has to be closed; closing a null handle does nothing.
      std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw SqliteError("cannot open database: " + msg);
    }
    sqlite3_busy_timeout(db_, 5000);
    exec_plain("PRAGMA journal_mode=WAL");
    exec_plain("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection, so it has to be repeated at each open.
    exec_plain("PRAGMA foreign_keys=ON");
  }

  ~SqliteDatabase() override {
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so they
    // go first.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  [[nodiscard]] Engine engine() const override { return Engine::sqlite; }

  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  std::vector<Row> query(std::string_view sql, const std::vector<Value>& params) override {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = prepare(sql, params);
    std::vector<Row> rows;
    while (true) {
      int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) fail(stmt);
      int n = sqlite3_column_count(stmt);
      std::vector<Value> values;
      values.reserve(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) values.push_back(column(stmt, i));
      rows.emplace_back(std::move(values));
    }
    sqlite3_reset(stmt);
    return rows;
  }

  std::int64_t execute(std::string_view sql, const std::vector<Value>& params) override {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* stmt = prepare(sql, params);
    int rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) fail(stmt);
    sqlite3_reset(stmt);
    // The count belongs to the connection's latest INSERT, UPDATE or DELETE, so it is read while
    // the lock still keeps other threads out.
    return sqlite3_changes(db_);
  }

  void transaction(const std::function<void()>& body) override {
    std::lock_guard lock(mutex_);
    // A nested call joins the open transaction without a savepoint. Its exception must leave the
    // outermost body for the work to be rolled back; if an outer body swallows it, the writes made
    // so far are committed.
    if (depth_ > 0) {
      ++depth_;
      try {
        body();
      } catch (...) {
        --depth_;
        throw;
      }
      --depth_;
      return;
    }
    // IMMEDIATE takes the write lock at once, so a body that reads and then writes does not fail
    // halfway when it needs the lock.
    exec_plain("BEGIN IMMEDIATE");
    depth_ = 1;
    try {
      body();
      exec_plain("COMMIT");
      depth_ = 0;
    } catch (...) {
      depth_ = 0;
      // Called directly and with its result ignored, because exec_plain could throw here and
      // replace the exception being passed on. This also covers a COMMIT that failed.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  void exec_plain(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err != nullptr ? err : "unknown error";
      sqlite3_free(err);
      throw SqliteError(msg);
    }
  }

  sqlite3_stmt* prepare(std::string_view sql, const std::vector<Value>& params) {
    std::string key(sql);
    sqlite3_stmt* stmt = nullptr;
    if (auto it = statements_.find(key); it != statements_.end()) {
      stmt = it->second;
      // SQLite rejects binding to a statement that has been stepped and not reset, which can be
      // its state if an earlier use ended in an exception.
      sqlite3_reset(stmt);
      sqlite3_clear_bindings(stmt);
    } else {
      if (sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &stmt, nullptr) !=
          SQLITE_OK) {
        throw SqliteError(std::string("prepare failed: ") + sqlite3_errmsg(db_));
      }
      statements_.emplace(std::move(key), stmt);
    }
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(stmt)) {
      throw SqliteError("parameter count mismatch");
    }
    // SQLite numbers parameters from 1, so params[0] goes to index 1.
    for (std::size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);
    return stmt;
  }

  static void bind(sqlite3_stmt* stmt, int index, const Value& v) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      check_storable(v);
      // SQLITE_TRANSIENT makes SQLite copy the bytes; the cached statement outlives the caller's
      // params.
      rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      rc = sqlite3_bind_blob64(stmt, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) throw SqliteError("bind failed");
  }

  static Value column(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
      case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, i);
      case SQLITE_TEXT: {
        // The text must be fetched before its length, since fetching may convert the value and
        // change the byte count. The length keeps any NUL inside the text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
      }
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
        // SQLite returns a null pointer for a blob of zero length.
        return Blob{p != nullptr ? std::string(p, n) : std::string()};
      }
      default:
        return nullptr;
    }
  }

  [[noreturn]] void fail(sqlite3_stmt* stmt) {
    // Copied before the reset, since a later call on the connection may replace the message.
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    throw SqliteError(msg);
  }

  sqlite3* db_ = nullptr;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  // Keyed by the exact SQL text and kept until the connection closes. SQL that spells out changing
  // values instead of binding them would add a statement each time.
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file) {
  return std::make_unique<SqliteDatabase>(file);
}

}  // namespace zavo::cloud
