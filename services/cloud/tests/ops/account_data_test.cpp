// A person's data: the account menu's export gives one ZIP of JSON files
// with everything the account holds (never a key), and closing the account
// leaves no row that names it in any table, on both engines.
#include <gtest/gtest.h>
#include <zip.h>

#include <set>

#include "support.hpp"
#include "util/clock.hpp"
#include "zavo/encoding.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;

// Unpacks an archive held in memory into a map from entry name to content. Anything that can't be
// opened as a ZIP throws, which makes the test fail with a clear reason.
std::map<std::string, std::string> unzip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The zero tells libzip not to free the buffer, so it only borrows the caller's bytes, which
  // must stay alive until the archive is closed.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = src != nullptr ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (archive == nullptr) {
    // On success the archive takes over the source, and closing it frees both. When opening fails,
    // the source still belongs to the caller and has to be freed here.
    if (src != nullptr) zip_source_free(src);
    zip_error_fini(&error);
    throw std::runtime_error("not a ZIP");
  }
  std::map<std::string, std::string> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    std::string content(st.size, '\0');
    zip_int64_t got = zip_fread(f, content.data(), st.size);
    zip_fclose(f);
    // The buffer was sized from the entry's recorded length, so a different count means the
    // content is incomplete, and the test must not go on with padded zero bytes.
    if (got != static_cast<zip_int64_t>(st.size)) throw std::runtime_error("short read");
    out[st.name] = content;
  }
  zip_close(archive);
  zip_error_fini(&error);
  return out;
}

// Asks the engine's own catalogue for the tables instead of keeping a list here, so a table added
// later is scanned without a change to this test. SQLite has no information_schema, hence the two
// queries.
std::vector<std::string> table_names(Database& db) {
  std::vector<std::string> out;
  auto rows = db.engine() == Database::Engine::sqlite
                  ? db.query("SELECT name FROM sqlite_master WHERE type = 'table'", {})
                  : db.query(
                        "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                        "current_schema()",
                        {});
  for (const auto& r : rows) out.push_back(r.text(0));
  return out;
}

// Turns a column into searchable text: strings and blobs as they are, integers in decimal. Other
// kinds of value, such as null, become an empty string, which matches no non-empty needle.
std::string as_text(const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* b = std::get_if<Blob>(&v)) return b->bytes;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return {};
}

// Every table's rows holding any of `needles`, as "table: value".
std::vector<std::string> rows_naming(Database& db, const std::vector<std::string>& needles) {
  std::vector<std::string> found;
  for (const auto& table : table_names(db)) {
    // A table name can't be passed as a bound parameter, so it is joined into the text; the names
    // come from the database's own catalogue.
    for (const auto& row : db.query("SELECT * FROM " + table, {})) {
      for (std::size_t i = 0; i < row.size(); ++i) {
        std::string text = as_text(row.value(i));
        for (const auto& n : needles) {
          // The search is for a substring, so it also finds an id buried in a JSON body or a path.
          // A value that contains two needles is listed twice, which doesn't matter to callers
          // that only ask whether the list is empty.
          if (text.find(n) != std::string::npos) found.push_back(table + ": " + text);
        }
      }
    }
  }
  return found;
}

// Each run leaves a tool event and an agent turn that quotes the first message, so the export has
// both events and a conversation to show. at() throws if the run was given no message, instead of
// reading past the end.
std::shared_ptr<TaskRunner> talking_runner() {
  return std::make_shared<ScriptedRunner>([](RunContext& ctx) {
    auto msgs = ctx.take_messages();
    ctx.emit(json{{"tool_name", "file_read"}, {"status", "running"}, {"detail", {{"path", "a"}}}});
    ctx.add_turn("agent", json::array({json{{"type", "text"}, {"text", "Resumo: " + msgs.at(0)}}}));
    return RunOutcome{"done", json::object()};
  });
}

TEST(PersonalData, ExportHoldsEverythingButKeysAndClosingLeavesNoRowBehind) {
  TestCloud cloud(talking_runner());
  TempDir folder;
  const std::string email = "titular@example.com";
  const std::string key = "sk-nunca-no-arquivo-0123456789abcdef";
  std::string token = cloud.sign_up(email);
  std::string other = cloud.sign_up("outra-pessoa@example.com");
  cloud.set_scope(token, folder.path);
  std::string uid = cloud.call("GET", "/api/auth/me", std::nullopt, token).j["id"];
  std::vector<std::string> task_ids;
  for (const char* text : {"Resumir contratos", "Listar prazos"}) {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", text}}, token);
    task_ids.push_back(r.j["task_id"]);
    // Each task is finished before the next step, so no run is still writing rows when the account
    // is exported and later closed.
    cloud.wait_status(token, task_ids.back(), [](const std::string& s) { return s == "done"; });
  }
  // A second account with a task of its own shows at the end that the export holds one person's
  // data only and that closing one account leaves the other's alone.
  auto theirs = cloud.call("POST", "/api/tasks", json{{"description", "Da outra"}}, other);
  cloud.wait_status(other, theirs.j["task_id"], [](const std::string& s) { return s == "done"; });
  ASSERT_EQ(cloud
                .call("POST", "/api/model-profiles",
                      json{{"label", "Meu perfil"},
                           {"wire_format", "anthropic"},
                           {"base_url", "https://api.example.com"},
                           {"model", "modelo"},
                           {"api_key", key},
                           {"supports_vision", false},
                           {"context_window_tokens", 100000},
                           {"supports_web_search", false},
                           {"supports_prompt_cache", false},
                           {"reasoning_enabled", nullptr},
                           {"reasoning_budget_tokens", nullptr}},
                      token)
                .status,
            200);
  ASSERT_EQ(cloud
                .call("POST", "/api/procedures",
                      json{{"name", "Fechamento"}, {"roteiro_md", "# Passo 1"}}, token)
                .status,
            200);
  // What no route of this test makes: a purchase with the test provider's
  // record, an analysis, a pending worker call, a failed sign-in.
  Database& db = cloud.app().database();
  db.execute(
      "INSERT INTO purchases (id, user_id, pacote, creditos, valor_centavos, forma, status, "
      "provedor, provedor_ref, created_at, updated_at) VALUES ('compra-1', ?, 'basico', 100, "
      "4990, 'pix', 'pago', 'teste', 'ref-da-compra-1', ?, ?)",
      {uid, now_iso(), now_iso()});
  // This row has no user column: only the payment reference links it to the purchase and so to the
  // person. That is why the reference is also one of the texts searched for after the account is
  // closed.
  db.execute(
      "INSERT INTO test_payments (ref, secret_hash, status, valor_centavos, descricao, created_at) "
      "VALUES ('ref-da-compra-1', 'x', 'pago', 4990, 'Créditos', ?)",
      {now_iso()});
  db.execute(
      "INSERT INTO analyses (id, user_id, titulo, inicio, updated_at, mensagens, creditos, "
      "is_current) VALUES ('analise-1', ?, 'Sobre a pasta', ?, ?, '[]', 0, 1)",
      {uid, now_iso(), now_iso()});
  db.execute(
      "INSERT INTO channel_calls (id, instance_id, user_id, request, timeout_ms, taken, answer, "
      "created_ms) VALUES ('chamada-1', 'i', ?, '{}', 1000, 0, NULL, 0)",
      {uid});
  EXPECT_EQ(
      cloud.call("POST", "/api/auth/login", json{{"email", email}, {"password", "errada-123"}})
          .status,
      401);

  auto exported = cloud.call("GET", "/api/auth/account/export", std::nullopt, token);
  ASSERT_EQ(exported.status, 200) << exported.body;
  EXPECT_EQ(exported.headers["content-type"], "application/zip");
  EXPECT_NE(exported.headers["content-disposition"].find("zavo-meus-dados-"), std::string::npos);
  auto files = unzip(exported.body);
  std::set<std::string> names;
  for (const auto& [name, content] : files) {
    names.insert(name);
    // With exceptions turned off, bad JSON gives a discarded value, so the check can name the file
    // at fault instead of throwing.
    EXPECT_FALSE(json::parse(content, nullptr, false).is_discarded()) << name;
    EXPECT_EQ(content.find(key), std::string::npos) << name << " shows the key";
  }
  for (const char* expected :
       {"conta.json", "tarefas.json", "alteracoes.json", "procedimentos.json",
        "perfis_de_modelo.json", "compras.json", "creditos.json", "conversas_de_analise.json",
        "configuracoes.json"}) {
    EXPECT_EQ(names.count(expected), 1u) << expected;
  }
  EXPECT_EQ(json::parse(files["conta.json"])["email"], email);
  EXPECT_EQ(json::parse(files["tarefas.json"]).size(), 2u);
  for (const auto& id : task_ids) {
    ASSERT_EQ(names.count("tarefas/" + id + ".json"), 1u);
    json t = json::parse(files["tarefas/" + id + ".json"]);
    EXPECT_EQ(t["tarefa"]["id"], id);
    // The two turns are the person's request and the reply added by the runner. The rfind call on
    // the next line, limited to position 0, is a test for a prefix.
    EXPECT_EQ(t["conversa"].size(), 2u);
    EXPECT_EQ(t["conversa"][1]["parts"][0]["text"].get<std::string>().rfind("Resumo: ", 0), 0u);
    bool read = false;
    bool finished = false;
    for (const auto& e : t["eventos"]) {
      read |= e.value("tool_name", "") == "file_read";
      // An event without a tool name belongs to the task itself, so this looks for the end of the
      // task and not for a tool that was done.
      finished |= e.value("tool_name", "").empty() && e.value("status", "") == "done";
    }
    EXPECT_TRUE(read && finished);
  }
  json profiles = json::parse(files["perfis_de_modelo.json"]);
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["label"], "Meu perfil");
  // The export says that a key exists without showing it; the loop over the files above has
  // checked that its text is in none of them.
  EXPECT_EQ(profiles[0]["has_api_key"], true);
  EXPECT_EQ(json::parse(files["procedimentos.json"])[0]["roteiro_md"], "# Passo 1");
  json purchases = json::parse(files["compras.json"]);
  ASSERT_EQ(purchases.size(), 1u);
  // The amount is stored in cents and exported in whole units: 4990 becomes 49.9.
  EXPECT_EQ(purchases[0]["valor_reais"], 49.9);
  EXPECT_EQ(json::parse(files["conversas_de_analise.json"])[0]["titulo"], "Sobre a pasta");
  EXPECT_EQ(json::parse(files["configuracoes.json"])["pasta_de_trabalho"]["root_path"],
            folder.path.string());
  // Another account's tasks are not in it.
  EXPECT_EQ(names.count("tarefas/" + theirs.j["task_id"].get<std::string>() + ".json"), 0u);

  // The account may be named by its id, its email, a digest of the email, its payment reference or
  // its tasks, so each of these is searched for. A search for the id alone would miss rows linked
  // in another way.
  std::vector<std::string> needles{uid, email, encoding::sha256_hex(email), "ref-da-compra-1"};
  needles.insert(needles.end(), task_ids.begin(), task_ids.end());
  ASSERT_FALSE(rows_naming(db, needles).empty());  // the scan sees them while they exist
  ASSERT_EQ(
      cloud
          .call(
              "POST", "/api/auth/account/delete",
              json{{"confirm_email", email}, {"password", "senha-forte-1"}, {"apagar_slm", false}},
              token)
          .status,
      200);
  auto left = rows_naming(db, needles);
  // The message after the check is evaluated only when it fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(left.empty()) << left.front();
  // The token was valid a moment ago; once the account is closed it must be refused as
  // unauthenticated.
  EXPECT_EQ(cloud.call("GET", "/api/auth/account/export", std::nullopt, token).status, 401);
  // The other account keeps all of its own.
  EXPECT_EQ(cloud.call("GET", "/api/tasks", std::nullopt, other).j.size(), 1u);
  EXPECT_EQ(cloud.call("GET", "/api/auth/account/export", std::nullopt, other).status, 200);
}

}  // namespace
}  // namespace zavo::cloud::test
