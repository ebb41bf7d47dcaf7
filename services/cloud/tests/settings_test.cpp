/*
 * Checks the account settings, model profiles and procedures, over HTTP against a server that each
 * test starts for itself. The main tests follow an entry through creation, listing, update and
 * deletion, and use a second account to show that entries stay with their owner. The profile test
 * also opens the server's database directly to look at the stored key, and follows the active
 * profile through the status answer. Bad input is sent as one altered field in an otherwise valid
 * body, so a 400 points to that field.
 */
#include <gtest/gtest.h>

#include "support.hpp"

namespace zavo::cloud::test {
namespace {

// A complete, valid body from which tests change single fields. The key is a json value and not a
// string so that an update can pass null, which means keeping the stored key.
json profile(const std::string& label, const json& key) {
  return json{{"label", label},
              {"wire_format", "anthropic"},
              {"base_url", "https://api.example.com"},
              {"model", "modelo-grande"},
              {"api_key", key},
              {"supports_vision", true},
              {"context_window_tokens", 200000},
              {"supports_web_search", false},
              {"supports_prompt_cache", true},
              {"reasoning_enabled", nullptr},
              {"reasoning_budget_tokens", nullptr}};
}

TEST(ModelProfiles, CrudActivateAndStatusWithoutEverShowingTheKey) {
  TestCloud cloud;
  std::string token = cloud.sign_up("perfis@example.com");
  const std::string key = "sk-chave-super-secreta-123";
  ASSERT_EQ(cloud.call("POST", "/api/model-profiles", profile("Principal", key), token).status,
            200);
  auto list = cloud.call("GET", "/api/model-profiles", std::nullopt, token);
  ASSERT_EQ(list.j.size(), 1u);
  const json& p = list.j[0];
  // The id is copied out because p refers into list, which is assigned again after the update; p
  // must not be used past that point.
  std::string id = p["id"];
  EXPECT_EQ(p["label"], "Principal");
  EXPECT_EQ(p["has_api_key"], true);
  EXPECT_EQ(p["context_window_tokens"], 200000);
  EXPECT_TRUE(p["reasoning_enabled"].is_null());
  EXPECT_FALSE(p.contains("api_key"));
  // Searches the raw body, so the key would be found under any field name, not just api_key.
  EXPECT_EQ(list.body.find(key), std::string::npos);

  // Stored sealed: the database file never holds the key in clear.
  auto db = open_test_database(cloud.data_dir());
  // This is a second connection, opened while the server is running. Only one profile has been
  // created, so the first row is the one to look at.
  std::string sealed = db->query("SELECT api_key_sealed FROM model_profiles")[0].text(0);
  EXPECT_EQ(sealed.find(key), std::string::npos);

  // An update without a key keeps the stored one.
  json changed = profile("Renomeado", nullptr);
  ASSERT_EQ(cloud.call("PUT", "/api/model-profiles/" + id, changed, token).status, 200);
  list = cloud.call("GET", "/api/model-profiles", std::nullopt, token);
  EXPECT_EQ(list.j[0]["label"], "Renomeado");
  EXPECT_EQ(list.j[0]["has_api_key"], true);

  auto before = cloud.call("GET", "/api/status", std::nullopt, token);
  // Creating a profile does not select it: active_backend stays null until the activate call.
  EXPECT_TRUE(before.j["active_backend"].is_null());
  EXPECT_EQ(before.j["modo_pacote"], false);
  ASSERT_EQ(
      cloud.call("POST", "/api/model-profiles/" + id + "/activate", std::nullopt, token).status,
      200);
  auto status = cloud.call("GET", "/api/status", std::nullopt, token);
  // After activation the status carries the profile's id, its model, and its wire_format as
  // executor_provider.
  EXPECT_EQ(status.j["active_backend"], id);
  EXPECT_EQ(status.j["model"], "modelo-grande");
  EXPECT_EQ(status.j["executor_provider"], "anthropic");

  std::string other = cloud.sign_up("alheio@example.com");
  // The other account sees an empty list and gets 404 for update, activation and deletion. The
  // owner's own deletion below still returning 200 shows that the profile survived these attempts.
  EXPECT_TRUE(cloud.call("GET", "/api/model-profiles", std::nullopt, other).j.empty());
  EXPECT_EQ(cloud.call("PUT", "/api/model-profiles/" + id, changed, other).status, 404);
  EXPECT_EQ(
      cloud.call("POST", "/api/model-profiles/" + id + "/activate", std::nullopt, other).status,
      404);
  EXPECT_EQ(cloud.call("DELETE", "/api/model-profiles/" + id, std::nullopt, other).status, 404);

  ASSERT_EQ(cloud.call("DELETE", "/api/model-profiles/" + id, std::nullopt, token).status, 200);
  EXPECT_TRUE(cloud.call("GET", "/api/model-profiles", std::nullopt, token).j.empty());
  // Deleting the active profile must also clear the selection, or the status would name a profile
  // that no longer exists.
  EXPECT_TRUE(cloud.call("GET", "/api/status", std::nullopt, token).j["active_backend"].is_null());
}

TEST(ModelProfiles, BadBodiesAreRefused) {
  TestCloud cloud;
  std::string token = cloud.sign_up("ruins@example.com");
  struct Case {
    const char* field;
    json value;
  };
  // Each case replaces one field of the valid body, for example 200000 by -1 for
  // context_window_tokens, and expects a 400 with a readable detail.
  for (const auto& c : std::vector<Case>{{"wire_format", "soap"},
                                         {"label", ""},
                                         {"base_url", "ftp://x"},
                                         {"context_window_tokens", -1},
                                         {"supports_vision", "sim"},
                                         {"model", nullptr}}) {
    json body = profile("X", "k");
    body[c.field] = c.value;
    auto r = cloud.call("POST", "/api/model-profiles", body, token);
    EXPECT_EQ(r.status, 400) << c.field;
    EXPECT_FALSE(r.detail().empty());
  }
}

TEST(Procedures, CrudValidationAndIsolation) {
  TestCloud cloud;
  std::string token = cloud.sign_up("proc@example.com");
  std::string other = cloud.sign_up("proc2@example.com");
  auto created = cloud.call("POST", "/api/procedures",
                            json{{"name", " Fechamento "}, {"roteiro_md", "# Passos"}}, token);
  ASSERT_EQ(created.status, 200);
  std::string id = created.j["id"];
  auto list = cloud.call("GET", "/api/procedures", std::nullopt, token);
  ASSERT_EQ(list.j.size(), 1u);
  // The name was sent as " Fechamento " and comes back without the outer spaces. That trimming is
  // also why a name of two spaces is refused below: nothing is left of it.
  EXPECT_EQ(list.j[0]["name"], "Fechamento");
  EXPECT_EQ(list.j[0]["roteiro_md"], "# Passos");
  ASSERT_EQ(cloud
                .call("PUT", "/api/procedures/" + id,
                      json{{"name", "Mensal"}, {"roteiro_md", "# Novo"}}, token)
                .status,
            200);
  EXPECT_EQ(cloud.call("GET", "/api/procedures", std::nullopt, token).j[0]["roteiro_md"], "# Novo");
  EXPECT_EQ(cloud.call("POST", "/api/procedures", json{{"name", "  "}, {"roteiro_md", "x"}}, token)
                .status,
            400);
  // Leaving roteiro_md out is refused as well; the name alone is not enough.
  EXPECT_EQ(cloud.call("POST", "/api/procedures", json{{"name", "x"}}, token).status, 400);

  EXPECT_TRUE(cloud.call("GET", "/api/procedures", std::nullopt, other).j.empty());
  // The body is valid, so the 404 comes from the owner check and not from validation.
  EXPECT_EQ(
      cloud.call("PUT", "/api/procedures/" + id, json{{"name", "a"}, {"roteiro_md", "b"}}, other)
          .status,
      404);
  EXPECT_EQ(cloud.call("DELETE", "/api/procedures/" + id, std::nullopt, other).status, 404);
  EXPECT_EQ(cloud.call("DELETE", "/api/procedures/" + id, std::nullopt, token).status, 200);
  EXPECT_TRUE(cloud.call("GET", "/api/procedures", std::nullopt, token).j.empty());

  auto tools = cloud.call("GET", "/api/tools", std::nullopt, token);
  ASSERT_EQ(tools.status, 200);
  ASSERT_TRUE(tools.j.is_array());
  EXPECT_FALSE(tools.j.empty());
  EXPECT_TRUE(tools.j[0].contains("name"));
}

}  // namespace
}  // namespace zavo::cloud::test
