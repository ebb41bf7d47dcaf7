// Model discovery, profile tests and the analysis conversation through the
// real service's routes, with the scripted model server as the provider.
#include <gtest/gtest.h>

#include <sstream>

#include "engine_routes.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::say;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test::TempDir;
using test::TestCloud;

// The service with the engine's routes, one signed-in user and a work folder.
class RoutesCloud {
 public:
  // The routes are registered before the user signs up. Both steps run in the body, when `cloud`,
  // `folder` and `token` are already constructed, so `cloud` is ready to take calls.
  RoutesCloud() {
    register_engine_routes(
        cloud.app().router(),
        {cloud.app().accounts(), cloud.app().database(), cloud.app().runtime().scopes(),
         cloud.app().runtime().files(), cloud.app().config().service_key});
    token = cloud.sign_up("bia@exemplo.com.br");
  }

  // Saves and activates a profile for the scripted model; returns its id.
  std::string add_profile(const ScriptedModelServer& model, const std::string& user_token) {
    auto p = model.profile();
    // The profile points at the scripted server's own address and key, so whatever the service
    // later sends to the provider lands in that server and can be inspected there.
    auto r = cloud.call("POST", "/api/model-profiles",
                        json{{"label", "Roteiro"},
                             {"wire_format", p.wire_format},
                             {"base_url", p.base_url},
                             {"model", p.model},
                             {"api_key", p.api_key}},
                        user_token);
    // A non-fatal check is needed here because gtest's ASSERT macros only work in functions
    // returning void. If saving fails, the id is empty and the activation below targets a path
    // with no id. The activation's own status isn't checked.
    EXPECT_EQ(r.status, 200) << r.body;
    std::string id = r.j.value("id", "");
    cloud.call("POST", "/api/model-profiles/" + id + "/activate", std::nullopt, user_token);
    return id;
  }

  // Sends one analysis message and returns the chunks of the answer.
  std::vector<json> ask(const json& body, long* status = nullptr) {
    // The fixture's own user is the one who asks, whichever token was passed to `add_profile`. A
    // test that asks without first adding a profile for `token` gets a refusal.
    auto r = cloud.call("POST", "/api/conversa/mensagem", body, token);
    // Callers that pass no pointer don't see the HTTP status, so they have to judge the outcome
    // from the chunks alone.
    if (status != nullptr) *status = r.status;
    std::vector<json> chunks;
    std::istringstream lines(r.body);
    // The answer is a stream with one JSON object per line. It is read here as a finished body, so
    // these tests check the order of the chunks but not when they arrive.
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      // With exceptions turned off, a malformed line becomes a discarded value. It is then
      // reported as a failure showing the offending line, and the remaining lines are still read.
      json j = json::parse(line, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << "not a JSON line: " << line;
      chunks.push_back(j);
    }
    return chunks;
  }

  // Members are destroyed in reverse order, so the temporary folder object goes before the service
  // whose scope may point at it.
  TestCloud cloud;
  TempDir folder;
  std::string token;
};

// Joins the text chunks in arrival order and skips the other kinds, so assertions on the answer
// don't depend on how it was split. For example, chunks "Em março, " and "42 vendas." compare
// equal to one whole sentence.
std::string texts(const std::vector<json>& chunks) {
  std::string out;
  for (const auto& c : chunks) {
    if (c.value("tipo", "") == "texto") out += c.value("texto", "");
  }
  return out;
}

TEST(ProfileProbes, DiscoverAndTestCallTheProviderForReal) {
  // There is one scripted answer for each profile test below. Discovery must not use one up: the
  // unsaved test, which runs after it, still expects the first answer.
  ScriptedModelServer model({say("ok"), say("ok, salvo")});
  RoutesCloud c;
  auto p = model.profile();

  auto found = c.cloud.call(
      "POST", "/api/model-profiles/discover",
      json{{"wire_format", p.wire_format}, {"base_url", p.base_url}, {"api_key", p.api_key}},
      c.token);
  ASSERT_EQ(found.status, 200) << found.body;
  // A braced list of two plain strings becomes a JSON array. nlohmann builds an object only when
  // each element is itself a pair that starts with a string.
  EXPECT_EQ(found.j["models"], json({"roteiro-1", "roteiro-2"}));

  // Nothing is saved yet, so all the settings travel in the body. A null key is accepted and the
  // test still runs.
  auto tested = c.cloud.call("POST", "/api/model-profiles/test",
                             json{{"wire_format", p.wire_format},
                                  {"base_url", p.base_url},
                                  {"model", p.model},
                                  {"api_key", nullptr}},
                             c.token);
  ASSERT_EQ(tested.status, 200) << tested.body;
  EXPECT_EQ(tested.j["ok"], true);
  EXPECT_EQ(tested.j["response"], "ok");

  // A saved profile is tested with its stored key, opened only for the call.
  std::string id = c.add_profile(model, c.token);
  auto saved = c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, c.token);
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(saved.j["response"], "ok, salvo");
  // The request had no body, so the key in the last Authorization header must have come from the
  // saved profile.
  EXPECT_EQ(model.auth_headers().back(), "Bearer " + p.api_key);

  // Another account cannot test (or learn of) this profile.
  std::string other = c.cloud.sign_up("caio@exemplo.com.br");
  EXPECT_EQ(c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, other).status,
            404);
}

TEST(ProfileProbes, BadRequestsAndUnreachableProviders) {
  RoutesCloud c;
  struct Case {
    const char* path;
    json body;
    std::string token;
    long status;
  };
  // The first two bodies fail on an unknown wire format and a non-HTTP address, and the third
  // lacks a model. The fourth has a model but an empty token, so it shows the 401 for a caller who
  // isn't signed in.
  const std::vector<Case> cases = {
      {"/api/model-profiles/discover",
       {{"wire_format", "gopher"}, {"base_url", "http://x"}},
       c.token,
       422},
      {"/api/model-profiles/discover",
       {{"wire_format", "ollama"}, {"base_url", "file:///etc/passwd"}},
       c.token,
       422},
      {"/api/model-profiles/test",
       {{"wire_format", "ollama"}, {"base_url", "http://127.0.0.1:9"}},
       c.token,
       422},
      {"/api/model-profiles/test",
       {{"wire_format", "ollama"}, {"base_url", "http://127.0.0.1:9"}, {"model", "m"}},
       "",
       401},
  };
  for (const auto& k : cases) {
    auto r = c.cloud.call("POST", k.path, k.body, k.token);
    EXPECT_EQ(r.status, k.status) << k.path << " " << k.body.dump() << " " << r.body;
    EXPECT_FALSE(r.detail().empty()) << r.body;
  }
  // Nothing listens on port 9: the test answers, it does not fail.
  auto r = c.cloud.call("POST", "/api/model-profiles/test",
                        json{{"wire_format", "openai-compatible"},
                             {"base_url", "http://127.0.0.1:9/v1"},
                             {"model", "m"}},
                        c.token);
  // A provider that can't be reached is a result of the test, not an error of the route. The
  // status is therefore 200, and the failure is described by `ok`, `error_kind` and a readable
  // `error`.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["ok"], false);
  EXPECT_EQ(r.j["error_kind"], "connection");
  EXPECT_FALSE(r.j["error"].get<std::string>().empty());
}

TEST(Analysis, AnswersFromTheFolderKeepsTheConversationAndFilesItInTheHistory) {
  // The first question uses two steps, the tool call and then the answer, which are requests 0 and
  // 1. The second question uses the third step as request 2. The indexes into `requests()` below
  // depend on this count.
  ScriptedModelServer model({call("file_read", {{"path", "relatório.txt"}}),
                             say("O relatório fala de vendas em março."),
                             say("Em março, 42 vendas.")});
  RoutesCloud c;
  c.add_profile(model, c.token);
  test::write_file(c.folder.path / "relatório.txt", "vendas de março: 42");
  // A question needs both an active profile and a folder. Without either one the service answers
  // 409, as the refusal test below shows.
  c.cloud.set_scope(c.token, c.folder.path);

  auto first = c.ask(json{{"texto", "Do que fala o relatório?"}});
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front()["tipo"], "ferramenta");
  EXPECT_EQ(texts(first), "O relatório fala de vendas em março.");
  EXPECT_EQ(first.back()["tipo"], "fim");
  // The file's text reached the model as the tool's result.
  EXPECT_NE(model.requests()[1].dump().find("vendas de março: 42"), std::string::npos);

  auto second = c.ask(json{{"texto", "Quantas?"}, {"raciocinio", "rapido"}});
  EXPECT_EQ(texts(second), "Em março, 42 vendas.");
  // The earlier exchange is the model's history.
  EXPECT_NE(model.requests()[2].dump().find("O relatório fala de vendas"), std::string::npos);

  json seen = c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j;
  // Two questions and two answers make four entries. The `file_read` call is not listed as a
  // message, although it appeared as a chunk while the answer was being given.
  ASSERT_EQ(seen["mensagens"].size(), 4U);
  // Whole objects are compared, so an extra key next to `role` and `content` would fail here too.
  EXPECT_EQ(seen["mensagens"][0],
            json({{"role", "user"}, {"content", "Do que fala o relatório?"}}));
  EXPECT_EQ(seen["mensagens"][3]["content"], "Em março, 42 vendas.");
  EXPECT_FALSE(seen["aviso"].get<std::string>().empty());
  EXPECT_EQ(seen["raciocinio_disponivel"], true);
  EXPECT_EQ(seen["pesquisa_disponivel"], false);

  // Deleting the current conversation empties it but does not lose it: the checks that follow find
  // it in the history.
  ASSERT_EQ(c.cloud.call("DELETE", "/api/conversa", std::nullopt, c.token).status, 200);
  EXPECT_TRUE(c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j["mensagens"].empty());

  json all = c.cloud.call("GET", "/api/conversa/historico", std::nullopt, c.token).j["conversas"];
  ASSERT_EQ(all.size(), 1U);
  // The title is the first question. `ocorrencias` belongs to search results only, so the plain
  // listing must not carry it.
  EXPECT_EQ(all[0]["titulo"], "Do que fala o relatório?");
  EXPECT_EQ(all[0]["falas"], 4);
  EXPECT_FALSE(all[0].contains("ocorrencias"));

  // Search ignores case and accents; excerpts come from the text as written.
  json found =
      c.cloud.call("GET", "/api/conversa/historico?q=MARCO", std::nullopt, c.token).j["conversas"];
  ASSERT_EQ(found.size(), 1U);
  // "MARCO" matches "março" once in each of the two answers. The file's own text also contains the
  // word but reached the model only as a tool result, and counting it would give 3.
  EXPECT_EQ(found[0]["ocorrencias"], 2);
  ASSERT_FALSE(found[0]["trechos"].empty());
  EXPECT_NE(found[0]["trechos"][0].get<std::string>().find("março"), std::string::npos);
  EXPECT_TRUE(c.cloud.call("GET", "/api/conversa/historico?q=inexistente", std::nullopt, c.token)
                  .j["conversas"]
                  .empty());

  std::string id = all[0]["id"];
  auto read = c.cloud.call("GET", "/api/conversa/historico/" + id, std::nullopt, c.token);
  EXPECT_EQ(read.j["tela"].size(), 4U);

  // Another account neither reads nor deletes it.
  std::string other = c.cloud.sign_up("caio@exemplo.com.br");
  EXPECT_EQ(c.cloud.call("GET", "/api/conversa/historico/" + id, std::nullopt, other).status, 404);
  EXPECT_EQ(c.cloud.call("DELETE", "/api/conversa/historico/" + id, std::nullopt, other).status,
            404);
  EXPECT_TRUE(
      c.cloud.call("GET", "/api/conversa/historico", std::nullopt, other).j["conversas"].empty());

  // This 200 also shows that the other account's delete above removed nothing. The read after it
  // must then give 404 to the owner as well.
  EXPECT_EQ(c.cloud.call("DELETE", "/api/conversa/historico/" + id, std::nullopt, c.token).status,
            200);
  EXPECT_EQ(c.cloud.call("GET", "/api/conversa/historico/" + id, std::nullopt, c.token).status,
            404);
}

TEST(Analysis, RefusesWhatItCannotAnswer) {
  ScriptedModelServer model;
  RoutesCloud c;
  // No profile yet, then no folder.
  long status = 0;
  // The order of the setup is the test: first neither profile nor folder, then a profile without a
  // folder. Both give 409, and only after `set_scope` can the body itself be the reason for a
  // refusal.
  c.ask(json{{"texto", "Oi"}}, &status);
  EXPECT_EQ(status, 409);
  c.add_profile(model, c.token);
  c.ask(json{{"texto", "Oi"}}, &status);
  EXPECT_EQ(status, 409);
  c.cloud.set_scope(c.token, c.folder.path);

  // In order: blank text without images, an unknown reasoning level, five images, images given as
  // a string, text given as a number, and an oversized image. The last expects 413, because its
  // size is at fault and not its form.
  const std::vector<std::pair<json, long>> cases = {
      {json{{"texto", "   "}}, 422},
      {json{{"texto", "Oi"}, {"raciocinio", "turbo"}}, 422},
      {json{{"texto", "Oi"}, {"imagens", {"a", "b", "c", "d", "e"}}}, 422},
      {json{{"texto", "Oi"}, {"imagens", "a"}}, 422},
      {json{{"texto", 7}}, 422},
      {json{{"texto", "Oi"}, {"imagens", {std::string(9'000'000, 'A')}}}, 413},
  };
  for (const auto& [body, expected] : cases) {
    c.ask(body, &status);
    // The dump is cut because the last case holds nine million characters, which would flood a
    // failure message.
    EXPECT_EQ(status, expected) << body.dump().substr(0, 120);
  }
  // This check has to come after all the refusals. It shows that neither the 409s nor the
  // malformed bodies cost a call to the provider.
  EXPECT_TRUE(model.requests().empty());

  // Images go only to a profile that reads them: the answer says why, nothing is stored.
  auto chunks = c.ask(json{{"texto", ""}, {"imagens", {"aW1hZ2Vt"}}});
  ASSERT_EQ(chunks.size(), 1U);
  EXPECT_EQ(chunks[0]["tipo"], "erro");
  EXPECT_TRUE(c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j["mensagens"].empty());
}

TEST(Analysis, AKeyTheProviderEchoesIsNotShown) {
  const ScriptStep refused{
      {}, {}, {}, 401, R"({"error":{"message":"chave recusada: {credencial}"}})"};
  // The same refusal is scripted twice, once for the conversation and once for the profile test,
  // since both paths show provider errors to the user.
  ScriptedModelServer model({refused, refused});
  RoutesCloud c;
  const std::string key = model.profile().api_key;
  std::string id = c.add_profile(model, c.token);
  c.cloud.set_scope(c.token, c.folder.path);

  // Turning all the chunks back into one string lets the search cover every field, not just the
  // text.
  const std::string answer = json(c.ask(json{{"texto", "Oi"}})).dump();
  const std::string probe =
      c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, c.token).body;
  // Exactly two requests means each path called the provider once and did not retry after the 401.
  ASSERT_EQ(model.auth_headers().size(), 2U);
  for (const std::string& shown : {answer, probe}) {
    // This check gives the next one its meaning: the provider's message did reach the user, so a
    // missing key isn't just a missing message.
    EXPECT_NE(shown.find("chave recusada"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(key), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace zavo::cloud
