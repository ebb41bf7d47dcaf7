#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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

class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}

  [[nodiscard]] bool is_null(std::size_t i) const;
  [[nodiscard]] std::string text(std::size_t i) const;  // "" for NULL
  [[nodiscard]] std::optional<std::string> opt_text(std::size_t i) const;
  [[nodiscard]] std::int64_t integer(std::size_t i) const;  // 0 for NULL
  [[nodiscard]] std::size_t size() const { return values_.size(); }

 private:
  std::vector<Value> values_;
};

// The storage interface. SQL given to it uses only `?` placeholders and
// portable types (TEXT, INTEGER, BLOB) so the same statements run on
// PostgreSQL behind another implementation. Values are always bound.
class Database {
 public:
  virtual ~Database() = default;

  virtual std::vector<Row> query(std::string_view sql, const std::vector<Value>& params) = 0;
  // Returns the number of rows changed.
  virtual std::int64_t execute(std::string_view sql, const std::vector<Value>& params) = 0;
  // Runs `body` in one transaction; an exception rolls it back and propagates.
  // Nested calls join the outer transaction.
  virtual void transaction(const std::function<void()>& body) = 0;

  std::vector<Row> query(std::string_view sql) { return query(sql, {}); }
  std::int64_t execute(std::string_view sql) { return execute(sql, {}); }
  std::optional<Row> query_one(std::string_view sql, const std::vector<Value>& params);
};

std::unique_ptr<Database> open_sqlite(const std::filesystem::path& file);

// Brings the schema to the newest version; safe to call on every start.
void migrate(Database& db);

}  // namespace zavo::cloud
