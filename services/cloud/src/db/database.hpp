#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zavo::cloud {

// Raw bytes, bound as a BLOB (BYTEA elsewhere) instead of text.
struct Blob {
  std::string bytes;
};

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

// Text bound with a NUL byte. PostgreSQL's text cannot hold one (libpq would
// send the text cut at it) while SQLite keeps it, so both engines refuse it:
// whatever text is stored comes back byte for byte on either. Bytes that may
// hold anything go as a Blob.
class TextWithNul : public std::invalid_argument {
 public:
  TextWithNul() : std::invalid_argument("texto com o caractere nulo não pode ser gravado") {}
};

// Throws TextWithNul for a text value holding a NUL byte.
void check_storable(const Value& v);

class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}

  [[nodiscard]] bool is_null(std::size_t i) const;
  [[nodiscard]] std::string text(std::size_t i) const;  // "" for NULL
  [[nodiscard]] std::optional<std::string> opt_text(std::size_t i) const;
  [[nodiscard]] std::int64_t integer(std::size_t i) const;  // 0 for NULL
  [[nodiscard]] std::size_t size() const { return values_.size(); }
  [[nodiscard]] const Value& value(std::size_t i) const { return values_.at(i); }

 private:
  std::vector<Value> values_;
};

// The storage interface. SQL given to it uses only `?` placeholders and
// portable types (TEXT, INTEGER, BLOB) so the same statements run on
// PostgreSQL behind another implementation. Values are always bound.
// How a connection pool is used right now.
struct PoolUse {
  std::size_t size = 0;     // most connections it opens
  std::size_t open = 0;     // connections open
  std::size_t in_use = 0;   // lent to a statement or transaction
  std::size_t waiting = 0;  // calls waiting for one
};

class Database {
 public:
  enum class Engine { sqlite, postgresql };

  virtual ~Database() = default;

  [[nodiscard]] virtual Engine engine() const = 0;

  virtual std::vector<Row> query(std::string_view sql, const std::vector<Value>& params) = 0;
  // Returns the number of rows changed.
  virtual std::int64_t execute(std::string_view sql, const std::vector<Value>& params) = 0;
  // Runs `body` in one transaction; an exception rolls it back and propagates.
  // Nested calls join the outer transaction.
  virtual void transaction(const std::function<void()>& body) = 0;

  // The pool's use; none for an engine without a pool (SQLite's one file).
  [[nodiscard]] virtual std::optional<PoolUse> pool_use() { return std::nullopt; }

  std::vector<Row> query(std::string_view sql) { return query(sql, {}); }
  std::int64_t execute(std::string_view sql) { return execute(sql, {}); }
  std::optional<Row> query_one(std::string_view sql, const std::vector<Value>& params);
};

std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file);

// `url` is a libpq connection URI (postgresql://user:pass@host:port/db?...).
// At most `pool_size` connections are open at once; a transaction keeps its
// connection for its whole length, other calls borrow one per statement.
std::unique_ptr<Database> open_postgres(const std::string& url, std::size_t pool_size = 8);

// True for the URLs open_postgres takes.
bool is_postgres_url(std::string_view url);

// The URL with its password replaced by "***", fit for logs and messages.
std::string redact_database_url(std::string_view url);

// `sql` with each `?` outside string literals, quoted names and comments
// turned into PostgreSQL's `$1`, `$2`, ...
std::string to_numbered_placeholders(std::string_view sql);

// Brings the schema to the newest version; safe to call on every start.
void migrate(Database& db);

// The newest schema version this build knows.
std::int64_t schema_version();

}  // namespace zavo::cloud
