// Text the service stores: what people read (names, descriptions) holds no
// control characters, and whatever is accepted comes back byte for byte on
// both database engines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/database.hpp"
#include "support.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::string_literals;

// Works on the database layer alone, with no service in between, so the result does not depend on
// the checks the HTTP routes make. Text holding a NUL must be refused whole, while a Blob may
// carry one.
TEST(StoredText, EveryByteButNulComesBackAndNulIsRefused) {
  TempDir dir;
  auto db = open_test_database(dir.path);
  db->execute("CREATE TABLE textos (v TEXT NOT NULL)");
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x01b"
  // would be the single byte 0x1b instead of 0x01 and the letter b.
  const std::vector<std::string> kept = {
      "a\x01"
      "b\tc\x1b[0m\x7f"
      "d"s,
      "ção\r\nlinha",
      "\xc2\x85"
      "NEL e \xe2\x80\xa8"
      "LS"s,
      " ",
  };
  for (const auto& v : kept) {
    // Emptying the table first means the SELECT without a WHERE can only find the value just
    // inserted.
    db->execute("DELETE FROM textos");
    db->execute("INSERT INTO textos (v) VALUES (?)", {v});
    auto row = db->query_one("SELECT v FROM textos", {});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(0), v);
    // Reading the bytes back is not enough: the same value bound as a parameter must also match
    // the stored one in a comparison.
    EXPECT_TRUE(db->query_one("SELECT 1 FROM textos WHERE v = ?", {v}));
  }
  db->execute("DELETE FROM textos");
  // The s suffix keeps all three bytes. As a plain C string the literal would end at the NUL and
  // insert a harmless "a". Any exception type is accepted.
  EXPECT_ANY_THROW(db->execute("INSERT INTO textos (v) VALUES (?)", {"a\0b"s}));
  EXPECT_FALSE(db->query_one("SELECT v FROM textos", {})) << "nothing cut short was stored";
  // Bytes go as a Blob, NUL and all.
  db->execute(db->engine() == Database::Engine::postgresql
                  ? "CREATE TABLE bytes (v BYTEA NOT NULL)"
                  : "CREATE TABLE bytes (v BLOB NOT NULL)");
  db->execute("INSERT INTO bytes (v) VALUES (?)", {Blob{"a\0b"s}});
  // The value is copied out, because the row returned by query_one is a temporary that ends with
  // this statement.
  const Value got = db->query_one("SELECT v FROM bytes", {})->value(0);
  ASSERT_TRUE(std::holds_alternative<Blob>(got));
  EXPECT_EQ(std::get<Blob>(got).bytes, "a\0b"s);
}

// Only the label varies between calls, so the cases below differ from one another in that field
// alone.
json profile_named(const std::string& label) {
  return json{{"label", label},
              {"wire_format", "anthropic"},
              {"base_url", "https://api.example.com"},
              {"model", "modelo-grande"},
              {"api_key", "chave"}};
}

// Sends one forbidden character at a time to each route, expects the message for that field, and
// then checks that nothing was stored.
TEST(TextFields, NamesAndDescriptionsRefuseControlCharacters) {
  TestCloud cloud;
  std::string token = cloud.sign_up("controle@example.com");
  const std::string kName = "O nome não pode ter caracteres de controle.";
  const std::string kDescription = "A descrição não pode ter caracteres de controle.";
  const std::string kScript = "O roteiro não pode conter o caractere nulo.";
  struct Case {
    const char* path;
    json body;
    std::string detail;
  };
  // The cases cover NUL, escape, newline, bell and DEL, as well as U+0085 and U+009B, whose UTF-8
  // form takes two bytes, so a check for single bytes below 0x20 would miss them. The script is
  // refused only for the NUL, since the next test stores other control characters in it.
  const std::vector<Case> cases = {
      {"/api/procedures", json{{"name", "Fecha\0mento"s}, {"roteiro_md", "x"}}, kName},
      {"/api/procedures", json{{"name", "Fecha\x1bmento"}, {"roteiro_md", "x"}}, kName},
      {"/api/procedures", json{{"name", "Fecha\nmento"}, {"roteiro_md", "x"}}, kName},
      {"/api/procedures", json{{"name", "Fecha\xc2\x85mento"}, {"roteiro_md", "x"}}, kName},
      {"/api/procedures", json{{"name", "Fechamento"}, {"roteiro_md", "a\0b"s}}, kScript},
      {"/api/model-profiles", profile_named("Perfil\0oculto"s), kName},
      {"/api/model-profiles", profile_named("Perfil\x7f"), kName},
      {"/api/tasks", json{{"description", "Confira\0 o anexo"s}}, kDescription},
      {"/api/tasks", json{{"description", "Confira\x07 o anexo"}}, kDescription},
      {"/api/tasks", json{{"description", "Confira\xc2\x9b o anexo"}}, kDescription},
  };
  for (const auto& c : cases) {
    auto r = cloud.call("POST", c.path, c.body, token);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body.dump();
    // The exact text is compared because a 400 might come from some other field, and then the case
    // would prove nothing about this one.
    EXPECT_EQ(r.detail(), c.detail) << c.path << " " << c.body.dump();
  }
  // The account is new and each request above was refused, so any entry here would be one that was
  // stored in spite of its 400.
  EXPECT_TRUE(cloud.call("GET", "/api/procedures", std::nullopt, token).j.empty());
  EXPECT_TRUE(cloud.call("GET", "/api/model-profiles", std::nullopt, token).j.empty());
  EXPECT_TRUE(cloud.call("GET", "/api/tasks", std::nullopt, token).j.empty());

  // The same on an update.
  auto created = cloud.call("POST", "/api/procedures",
                            json{{"name", "Fechamento"}, {"roteiro_md", "x"}}, token);
  ASSERT_EQ(created.status, 200);
  // The NUL is the last byte this time. Code that treated the name as a C string would see a clean
  // "Fecha" and accept it.
  auto changed = cloud.call("PUT", "/api/procedures/" + created.j["id"].get<std::string>(),
                            json{{"name", "Fecha\0"s}, {"roteiro_md", "x"}}, token);
  EXPECT_EQ(changed.status, 400);
  // The refused update must leave the old name in place.
  EXPECT_EQ(cloud.call("GET", "/api/procedures", std::nullopt, token).j[0]["name"], "Fechamento");
}

TEST(TextFields, WhatIsAcceptedComesBackByteForByte) {
  TestCloud cloud;
  std::string token = cloud.sign_up("bytes@example.com");
  const std::string name = "Fechamento — ação nº 2";
  // The script is free text, so it may hold control bytes that a name may not: 0x01, escape, DEL
  // and U+0085. The mixed line endings show that they are not normalised.
  const std::string script = "# Passos\n\t1. Leia\x01 o\x1b[1m anexo\x7f\r\n2. Conclua\xc2\x85";
  auto created =
      cloud.call("POST", "/api/procedures", json{{"name", name}, {"roteiro_md", script}}, token);
  ASSERT_EQ(created.status, 200) << created.body;
  auto list = cloud.call("GET", "/api/procedures", std::nullopt, token);
  ASSERT_EQ(list.j.size(), 1u);
  EXPECT_EQ(list.j[0]["name"], name);
  EXPECT_EQ(list.j[0]["roteiro_md"], script);

  // Line breaks and tabs are allowed in a description, though a newline is refused in a name. Both
  // "\n" and "\r\n" must survive as sent.
  const std::string description = "Confira o anexo:\n\tcliente ação\r\nprazo amanhã";
  auto task = cloud.call("POST", "/api/tasks", json{{"description", description}}, token);
  ASSERT_EQ(task.status, 200) << task.body;
  // There is no need to wait for the run: the service has no agent here, and the description is
  // the same whatever status the task has.
  auto got =
      cloud.call("GET", "/api/tasks/" + task.j["task_id"].get<std::string>(), std::nullopt, token);
  EXPECT_EQ(got.j["description"], description);
}

}  // namespace
}  // namespace zavo::cloud::test
