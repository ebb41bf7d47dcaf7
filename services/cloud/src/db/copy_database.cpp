/*
 * Copies the rows of a SQLite database into another database that has the same schema version and
 * no accounts. The work on the destination runs in one transaction, so an exception partway leaves
 * it as it was. The result maps each copied table to its number of rows.
 */
#include "db/copy_database.hpp"

#include <stdexcept>
#include <vector>

namespace zavo::cloud {

namespace {

std::int64_t schema_version(Database& db) {
  auto row = db.query_one("SELECT COALESCE(MAX(version), 0) FROM schema_migrations", {});
  return row ? row->integer(0) : 0;
}

std::vector<std::string> columns(Database& sqlite, const std::string& table) {
  std::vector<std::string> out;
  for (const auto& r :
       sqlite.query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})) {
    out.push_back(r.text(0));
  }
  return out;
}

// Joins the items with commas, or repeats `each` once per item when it is given: three columns
// with "?" give "?, ?, ?".
std::string joined(const std::vector<std::string>& items, const std::string& each) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += each.empty() ? items[i] : each;
  }
  return out;
}

}  // namespace

std::map<std::string, std::int64_t> copy_sqlite_database(Database& from, Database& to) {
  // Table and column names are taken from the source alone, so the inserts fit only if both sides
  // went through the same migrations.
  if (schema_version(from) != schema_version(to)) {
    throw std::runtime_error("as versões do esquema de origem e destino diferem");
  }
  std::map<std::string, std::int64_t> copied;
  to.transaction([&] {
    if (to.query_one("SELECT 1 FROM users LIMIT 1", {})) {
      throw std::runtime_error("o banco de destino já tem contas; nada foi copiado");
    }
    // Rowid order generally follows the order of creation, which puts a referenced table ahead of
    // later ones pointing to it. `schema_migrations` is skipped because the destination already
    // has its own rows there.
    for (const auto& t :
         from.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> "
                    "'schema_migrations' AND name NOT LIKE 'sqlite%' ORDER BY rowid",
                    {})) {
      std::string table = t.text(0);
      std::vector<std::string> cols = columns(from, table);
      // Names come from the source's own catalogue, quoted all the same.
      std::vector<std::string> quoted;
      quoted.reserve(cols.size());
      for (const auto& c : cols) quoted.push_back("\"" + c + "\"");
      std::string insert = "INSERT INTO \"" + table + "\" (" + joined(quoted, "") + ") VALUES (" +
                           joined(cols, "?") + ")";
      std::int64_t n = 0;
      // Naming the columns in the same order in both statements makes the values line up by
      // position.
      for (const auto& row :
           from.query("SELECT " + joined(quoted, "") + " FROM \"" + table + "\"", {})) {
        std::vector<Value> values;
        values.reserve(row.size());
        for (std::size_t i = 0; i < row.size(); ++i) values.push_back(row.value(i));
        try {
          to.execute(insert, values);
        } catch (const TextWithNul&) {
          // Stored cut it would differ from its source; the copy stops whole.
          throw std::runtime_error("a tabela " + table +
                                   " tem texto com o caractere nulo, que o PostgreSQL não guarda; "
                                   "nada foi copiado");
        }
        ++n;
      }
      copied[table] = n;
    }
  });
  return copied;
}

}  // namespace zavo::cloud
