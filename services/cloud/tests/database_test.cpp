#include <gtest/gtest.h>

#include <cstdlib>

#include "db/database.hpp"
#include "support.hpp"

namespace zavo::cloud::test {
namespace {

TEST(Database, PlaceholdersAreNumberedOnlyOutsideLiteralsNamesAndComments) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  const Case cases[] = {
      {"SELECT ? , ?", "SELECT $1 , $2"},
      {"SELECT '?' , ?", "SELECT '?' , $1"},
      {"SELECT 'it''s ?', ?", "SELECT 'it''s ?', $1"},
      {R"(SELECT "a?" FROM t WHERE x = ?)", R"(SELECT "a?" FROM t WHERE x = $1)"},
      {"SELECT ? -- why?\n, ?", "SELECT $1 -- why?\n, $2"},
      {"SELECT /* ? */ ?", "SELECT /* ? */ $1"},
      {R"(x LIKE ? ESCAPE '\' AND y = ?)", R"(x LIKE $1 ESCAPE '\' AND y = $2)"},
      {"SELECT 'unterminated ?", "SELECT 'unterminated ?"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_numbered_placeholders(c.sql), c.expected) << c.sql;
}

TEST(Database, UrlsShownWithoutTheirPassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://zavo:segredo@127.0.0.1:5432/db", "postgresql://zavo:***@127.0.0.1:5432/db"},
      {"postgresql://zavo@127.0.0.1/db", "postgresql://zavo@127.0.0.1/db"},
      {"postgresql://127.0.0.1/db?user=a@b", "postgresql://127.0.0.1/db?user=a@b"},
      {"postgres://u:p:q@h/db", "postgres://u:***@h/db"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_database_url(c.url), c.shown) << c.url;
}

// A database that cannot be reached stops the start with a message that
// names it without its password, and a non-zero exit.
TEST(Database, AnUnreachableDatabaseStopsTheStart) {
  TempDir dir;
  auto log = dir.path / "log.txt";
  // Port 1 on loopback: nothing listens there.
  std::string cmd =
      std::string(ZAVO_CLOUD_EXE) + " --listen 127.0.0.1:0 --data '" +
      (dir.path / "dados").string() +
      "' --database 'postgresql://zavo:segredo-9@127.0.0.1:1/x?connect_timeout=2' > '" +
      log.string() + "' 2>&1";
  int status = std::system(cmd.c_str());  // NOLINT(cert-env33-c): the service under test
  EXPECT_NE(status, 0);
  std::string text = read_file(log);
  EXPECT_NE(text.find("não foi possível conectar ao banco de dados"), std::string::npos) << text;
  EXPECT_EQ(text.find("segredo-9"), std::string::npos) << text;
  EXPECT_EQ(text.find("listening"), std::string::npos) << text;
}

}  // namespace
}  // namespace zavo::cloud::test
