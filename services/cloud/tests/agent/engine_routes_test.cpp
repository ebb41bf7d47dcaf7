// Model discovery, profile tests and the analysis conversation through the
// real service's routes, with the scripted model server as the provider.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "scripted_model_server.hpp"
#include "support.hpp"
#include "util/text.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::say;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test::TempDir;
using test::TestCloud;

// The service with its engine, one signed-in user and a work folder.
class RoutesCloud {
 public:
  // Only signs the user up. Each test adds a profile and sets the folder itself, since some tests
  // need them absent.
  RoutesCloud() { token = cloud.sign_up("bia@exemplo.com.br"); }

  // Saves and activates a profile for the scripted model; returns its id.
  std::string add_profile(const ScriptedModelServer& model, const std::string& user_token,
                          const json& more = json::object()) {
    auto p = model.profile();
    json fields{{"label", "Roteiro"},
                {"wire_format", p.wire_format},
                {"base_url", p.base_url},
                {"model", p.model},
                {"api_key", p.api_key}};
    // Keys in `more` replace the defaults above or add new ones, such as supports_vision for the
    // image test.
    fields.update(more);
    auto r = cloud.call("POST", "/api/model-profiles", fields, user_token);
    EXPECT_EQ(r.status, 200) << r.body;
    std::string id = r.j.value("id", "");
    cloud.call("POST", "/api/model-profiles/" + id + "/activate", std::nullopt, user_token);
    return id;
  }

  // Sends one analysis message and returns the chunks of the answer.
  std::vector<json> ask(const json& body, long* status = nullptr) {
    auto r = cloud.call("POST", "/api/conversa/mensagem", body, token);
    // The status is handed out rather than checked here, because refusals go through this method
    // too.
    if (status != nullptr) *status = r.status;
    std::vector<json> chunks;
    std::istringstream lines(r.body);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      // With exceptions off, a malformed line becomes a discarded value, so the test reports the
      // offending line instead of ending in a parse exception.
      json j = json::parse(line, nullptr, false);
      EXPECT_FALSE(j.is_discarded()) << "not a JSON line: " << line;
      chunks.push_back(j);
    }
    return chunks;
  }

  TestCloud cloud{CloudOverrides{}};
  TempDir folder;
  std::string token;
};

// Reads an analysis answer and hangs up after `texts` pieces of text, as the
// panel's stop button does; returns the text it got.
struct Leaving {
  // Bytes received after the last newline, kept until a later callback completes the line.
  std::string pending;
  std::string text;
  // Can drop below zero, because one callback may deliver several text lines.
  int texts_left;
};

// A libcurl write callback. Network data can be cut anywhere, even inside a JSON line, so bytes
// are gathered first and only complete lines are parsed.
std::size_t leave_after(char* data, std::size_t size, std::size_t count, void* user) {
  auto* l = static_cast<Leaving*>(user);
  l->pending.append(data, size * count);
  for (auto nl = l->pending.find('\n'); nl != std::string::npos; nl = l->pending.find('\n')) {
    json chunk = json::parse(l->pending.substr(0, nl), nullptr, false);
    // Removes the newline along with the line; otherwise the next search would find it again at
    // position 0.
    l->pending.erase(0, nl + 1);
    if (chunk.is_object() && chunk.value("tipo", "") == "texto") {
      l->text += chunk.value("texto", "");
      --l->texts_left;
    }
  }
  // Returning a count other than the one received makes libcurl abort the transfer. The check runs
  // after all buffered lines are handled: with 3 texts wanted and 5 arriving at once, all 5 are
  // kept, texts_left ends at -2, and the transfer stops.
  return l->texts_left > 0 ? size * count : 0;
}

std::string ask_and_leave(const TestCloud& cloud, const std::string& token, const json& body,
                          int texts) {
  Leaving leaving{{}, {}, texts};
  // Must stay a named string until the transfer ends, because CURLOPT_POSTFIELDS keeps only the
  // pointer and does not copy the data.
  const std::string payload = body.dump();
  const std::string url = cloud.url("/api/conversa/mensagem");
  const std::string auth = "Authorization: Bearer " + token;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, leave_after);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &leaving);
  // Limits the whole transfer to 30 seconds, so a stream that never delivers enough text cannot
  // hang the test.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_perform(curl);  // ends with a write error: we hung up
  // The handle uses this list during the transfer, so it can be freed only after curl_easy_perform
  // returns.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return leaving.text;
}

// Polls for a result that appears in the background, with 20 ms between tries. The predicate may
// run many times, so it must be repeatable.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last try after the deadline, so a condition that came true during the final sleep still
  // counts. It also means the predicate runs at least once, even with a limit of zero.
  return predicate();
}

// Joins the text pieces in order and skips other chunks, such as tool notices and the end marker,
// so tests need not know how the answer was split.
std::string texts(const std::vector<json>& chunks) {
  std::string out;
  for (const auto& c : chunks) {
    if (c.value("tipo", "") == "texto") out += c.value("texto", "");
  }
  return out;
}

TEST(ProfileProbes, DiscoverAndTestCallTheProviderForReal) {
  ScriptStep reasons_anyway = say("ok");
  reasons_anyway.thinking = {"O usuário quer ok."};
  // The steps are used in order, one per model chat: the unsaved test gets "ok", the first saved
  // test "ok, salvo", and the second saved test the step that reasons anyway. Discovery uses none
  // of them, so reordering the calls below changes which reply each one sees.
  ScriptedModelServer model({say("ok"), say("ok, salvo"), reasons_anyway});
  RoutesCloud c;
  auto p = model.profile();

  auto found = c.cloud.call(
      "POST", "/api/model-profiles/discover",
      json{{"wire_format", p.wire_format}, {"base_url", p.base_url}, {"api_key", p.api_key}},
      c.token);
  ASSERT_EQ(found.status, 200) << found.body;
  EXPECT_EQ(found.j["models"], json({"roteiro-1", "roteiro-2"}));

  // A null key is accepted for a profile that has not been saved, and the model's reply comes back
  // in "response".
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
  EXPECT_EQ(model.auth_headers().back(), "Bearer " + p.api_key);

  // The test also measures whether the model obeys "no reasoning"; an edit
  // keeps the measurement only while the profile names the same model.
  auto verified = [&] {
    for (const auto& profile :
         c.cloud.call("GET", "/api/model-profiles", std::nullopt, c.token).j) {
      if (profile["id"] == id && profile.contains("reasoning_control_verified")) {
        return profile["reasoning_control_verified"];
      }
    }
    // A distinct string, so that a missing measurement cannot be mistaken for a measured false.
    return json("absent");
  };
  // The "ok, salvo" step carried no thinking, so the model counts as obeying.
  EXPECT_EQ(verified(), json(true));
  ASSERT_EQ(
      c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, c.token).status,
      200);
  // The third step sent thinking although the test asked for none, so the new measurement replaces
  // the earlier true.
  EXPECT_EQ(verified(), json(false));
  // Same model, new label: the edit should leave the measured false in place. It also sends no
  // key.
  json edit{{"label", "renomeado"},
            {"wire_format", p.wire_format},
            {"base_url", p.base_url},
            {"model", p.model}};
  ASSERT_EQ(c.cloud.call("PUT", "/api/model-profiles/" + id, edit, c.token).status, 200);
  EXPECT_EQ(verified(), json(false));
  edit["model"] = "outro-modelo";
  ASSERT_EQ(c.cloud.call("PUT", "/api/model-profiles/" + id, edit, c.token).status, 200);
  // Naming another model removes the field altogether; it does not reset it to false.
  EXPECT_EQ(verified(), json("absent"));

  // Another account cannot test (or learn of) this profile.
  std::string other = c.cloud.sign_up("caio@exemplo.com.br");
  EXPECT_EQ(c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, other).status,
            404);
}

// "Testar conexão" on every preset asks for no reasoning in the one way the
// provider documents; the stand-in refuses what the real API refuses (OpenAI:
// "Unrecognized request argument supplied: thinking").
TEST(ProfileProbes, EveryPresetPassesTheTestWithReasoningOff) {
  struct Case {
    std::string preset;
    std::string model;
    json control;  // the reasoning fields the request carries, and no other
  };
  // An empty control means the request must carry none of the reasoning fields checked below, as
  // for the openai and anthropic entries.
  const std::vector<Case> cases = {
      {"deepseek", "deepseek-v4-flash", {{"thinking", {{"type", "disabled"}}}}},
      {"glm", "glm-4.5", {{"thinking", {{"type", "disabled"}}}}},
      {"gemini", "gemini-3.8-flash", {{"reasoning_effort", "none"}}},
      {"openai", "gpt-4o", json::object()},
      {"qwen", "qwen3.6-flash", {{"enable_thinking", false}}},
      {"anthropic", "claude-sonnet-5", json::object()},
  };
  RoutesCloud c;
  for (const Case& k : cases) {
    // A new server for each case, so its request and refusal lists hold only this preset's
    // traffic.
    ScriptedModelServer model({say("ok")});
    auto p = model.preset_profile(k.preset, k.model);
    auto tested = c.cloud.call("POST", "/api/model-profiles/test",
                               json{{"wire_format", p.wire_format},
                                    {"base_url", p.base_url},
                                    {"model", p.model},
                                    {"api_key", p.api_key}},
                               c.token);
    ASSERT_EQ(tested.status, 200) << tested.body;
    EXPECT_EQ(tested.j["ok"], true) << k.preset << ": " << tested.body;
    EXPECT_EQ(tested.j["response"], "ok") << k.preset;
    EXPECT_TRUE(model.refusals().empty()) << k.preset;
    ASSERT_EQ(model.requests().size(), 1u) << k.preset;
    const json body = model.requests()[0];
    // Gathers just the reasoning fields that are present, so one comparison catches a missing
    // field, a wrong value and an extra one. No case expects thinking_budget, so its presence
    // fails every case.
    json control = json::object();
    for (const char* key : {"thinking", "reasoning_effort", "enable_thinking", "thinking_budget"}) {
      if (body.contains(key)) control[key] = body[key];
    }
    EXPECT_EQ(control, k.control) << k.preset;
  }
  // Ollama documents `think`.
  ScriptedModelServer local({say("ok")});
  auto p = local.profile("ollama");
  auto tested = c.cloud.call(
      "POST", "/api/model-profiles/test",
      json{{"wire_format", "ollama"}, {"base_url", p.base_url}, {"model", p.model}}, c.token);
  EXPECT_EQ(tested.j["ok"], true) << tested.body;
  EXPECT_EQ(local.requests().at(0)["think"], false);
}

TEST(ProfileProbes, BadRequestsAndUnreachableProviders) {
  RoutesCloud c;
  struct Case {
    const char* path;
    json body;
    std::string token;
    long status;
  };
  // In order: an unknown wire format, a base URL that is not HTTP, a test without a model name,
  // and a complete request without a token. The first three are 400, the last 401.
  const std::vector<Case> cases = {
      {"/api/model-profiles/discover",
       {{"wire_format", "gopher"}, {"base_url", "http://x"}},
       c.token,
       400},
      {"/api/model-profiles/discover",
       {{"wire_format", "ollama"}, {"base_url", "file:///etc/passwd"}},
       c.token,
       400},
      {"/api/model-profiles/test",
       {{"wire_format", "ollama"}, {"base_url", "http://127.0.0.1:9"}},
       c.token,
       400},
      {"/api/model-profiles/test",
       {{"wire_format", "ollama"}, {"base_url", "http://127.0.0.1:9"}, {"model", "m"}},
       "",
       401},
  };
  for (const auto& k : cases) {
    auto r = c.cloud.call("POST", k.path, k.body, k.token);
    EXPECT_EQ(r.status, k.status) << k.path << " " << k.body.dump() << " " << r.body;
    // Every refusal must also carry a readable explanation, not just a status.
    EXPECT_FALSE(r.detail().empty()) << r.body;
  }
  // Nothing listens on port 9: the test answers, it does not fail.
  auto r = c.cloud.call("POST", "/api/model-profiles/test",
                        json{{"wire_format", "openai-compatible"},
                             {"base_url", "http://127.0.0.1:9/v1"},
                             {"model", "m"}},
                        c.token);
  // The same dead port gave 400 above only because the model was missing. A well-formed request
  // gets 200, and the connection failure is reported in the body through ok, error_kind and error.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.j["ok"], false);
  EXPECT_EQ(r.j["error_kind"], "connection");
  EXPECT_FALSE(r.j["error"].get<std::string>().empty());
}

TEST(Analysis, AnswersFromTheFolderKeepsTheConversationAndFilesItInTheHistory) {
  // The first question takes two steps, the tool call and then the answer; the second takes one.
  // Hence requests()[1] below carries the tool result and requests()[2] is the second question.
  ScriptedModelServer model({call("file_read", {{"path", "relatório.txt"}}),
                             say("O relatório fala de vendas em março."),
                             say("Em março, 42 vendas.")});
  RoutesCloud c;
  c.add_profile(model, c.token);
  test::write_file(c.folder.path / "relatório.txt", "vendas de março: 42");
  c.cloud.set_scope(c.token, c.folder.path);

  auto first = c.ask(json{{"texto", "Do que fala o relatório?"}});
  ASSERT_FALSE(first.empty());
  // The tool notice must come before any text, and the end marker must close the stream.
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
  // Two questions and two answers; the file_read call and its result are not listed as messages.
  ASSERT_EQ(seen["mensagens"].size(), 4U);
  EXPECT_EQ(seen["mensagens"][0],
            json({{"role", "user"}, {"content", "Do que fala o relatório?"}}));
  EXPECT_EQ(seen["mensagens"][3]["content"], "Em março, 42 vendas.");
  EXPECT_FALSE(seen["aviso"].get<std::string>().empty());
  EXPECT_EQ(seen["raciocinio_disponivel"], true);
  EXPECT_EQ(seen["pesquisa_disponivel"], false);

  // Deleting the current conversation empties it but files it in the history, which the listing
  // below relies on.
  ASSERT_EQ(c.cloud.call("DELETE", "/api/conversa", std::nullopt, c.token).status, 200);
  EXPECT_TRUE(c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j["mensagens"].empty());

  json all = c.cloud.call("GET", "/api/conversa/historico", std::nullopt, c.token).j["conversas"];
  ASSERT_EQ(all.size(), 1U);
  EXPECT_EQ(all[0]["titulo"], "Do que fala o relatório?");
  EXPECT_EQ(all[0]["falas"], 4);
  // The match count belongs to searches only, so a plain listing must not have it.
  EXPECT_FALSE(all[0].contains("ocorrencias"));

  // Search ignores case and accents; excerpts come from the text as written.
  json found =
      c.cloud.call("GET", "/api/conversa/historico?q=MARCO", std::nullopt, c.token).j["conversas"];
  ASSERT_EQ(found.size(), 1U);
  // "março" occurs once in each of the two answers and in neither question. The file's text has
  // the word too, but the tool result is not counted.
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
  // The reply is 404, the same as for a conversation that does not exist, so the other account
  // cannot learn that the id is real.
  EXPECT_EQ(c.cloud.call("GET", "/api/conversa/historico/" + id, std::nullopt, other).status, 404);
  EXPECT_EQ(c.cloud.call("DELETE", "/api/conversa/historico/" + id, std::nullopt, other).status,
            404);
  EXPECT_TRUE(
      c.cloud.call("GET", "/api/conversa/historico", std::nullopt, other).j["conversas"].empty());

  // The owner's delete still succeeds, which shows that the other account's attempt above removed
  // nothing.
  EXPECT_EQ(c.cloud.call("DELETE", "/api/conversa/historico/" + id, std::nullopt, c.token).status,
            200);
  EXPECT_EQ(c.cloud.call("GET", "/api/conversa/historico/" + id, std::nullopt, c.token).status,
            404);
}

TEST(Analysis, RefusesWhatItCannotAnswer) {
  // No steps are scripted, because no request in this test may reach the model.
  ScriptedModelServer model;
  RoutesCloud c;
  // No profile yet, then no folder.
  long status = 0;
  c.ask(json{{"texto", "Oi"}}, &status);
  EXPECT_EQ(status, 409);
  c.add_profile(model, c.token);
  c.ask(json{{"texto", "Oi"}}, &status);
  // A profile alone is not enough: the status stays 409 until a folder is set.
  EXPECT_EQ(status, 409);
  c.cloud.set_scope(c.token, c.folder.path);

  // In order: blank text, an unknown reasoning mode, five images where four are allowed, images
  // that are not a list, text that is not a string, then one image that is too large. Count and
  // type errors give 400, size gives 413.
  const std::vector<std::pair<json, long>> cases = {
      {json{{"texto", "   "}}, 400},
      {json{{"texto", "Oi"}, {"raciocinio", "turbo"}}, 400},
      {json{{"texto", "Oi"}, {"imagens", {"a", "b", "c", "d", "e"}}}, 400},
      {json{{"texto", "Oi"}, {"imagens", "a"}}, 400},
      {json{{"texto", 7}}, 400},
      {json{{"texto", "Oi"}, {"imagens", {std::string(9'000'000, 'A')}}}, 413},
      // past what four images may weigh: refused before it is read, still answered
      {json{{"texto", "Oi"}, {"imagens", std::vector<std::string>(5, std::string(9'000'000, 'A'))}},
       413},
  };
  for (const auto& [body, expected] : cases) {
    c.ask(body, &status);
    EXPECT_EQ(status, expected) << body.dump().substr(0, 120);
  }
  // Checked after all the cases, so it covers every refusal so far, including the two 409 answers.
  EXPECT_TRUE(model.requests().empty());

  // Images go only to a profile that reads them: the answer says why, nothing is stored.
  auto chunks = c.ask(json{{"texto", ""}, {"imagens", {"aW1hZ2Vt"}}});
  // Empty text is accepted here because an image comes with it, so the refusal arrives as a single
  // error chunk in the answer stream.
  ASSERT_EQ(chunks.size(), 1U);
  EXPECT_EQ(chunks[0]["tipo"], "erro");
  EXPECT_TRUE(c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j["mensagens"].empty());
}

// Four images of the largest size the panel attaches go in one message.
TEST(Analysis, FourImagesOfTheLargestSizeReachTheModel) {
  ScriptedModelServer model({say("Quatro telas de login.")});
  RoutesCloud c;
  c.add_profile(model, c.token, {{"supports_vision", true}});
  c.cloud.set_scope(c.token, c.folder.path);
  // 6 * 1024 * 1024 is 6,291,456 bytes; divided by 3 and multiplied by 4 that is 8,388,608 Base64
  // characters. The division is exact, so no padding is needed, and the length stays below the
  // 9,000,000 characters refused in the test above.
  const std::string image(std::size_t{6} * 1024 * 1024 / 3 * 4, 'A');  // 6 MB, in Base64

  long status = 0;
  auto chunks =
      c.ask(json{{"texto", "O que há nelas?"}, {"imagens", {image, image, image, image}}}, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(texts(chunks), "Quatro telas de login.");
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 1U);
  std::size_t images = 0;
  for (const auto& m : requests[0]["messages"]) {
    // Messages with plain string content hold no image parts, so only user messages made of a list
    // of parts are searched.
    if (m["role"] != "user" || !m["content"].is_array()) continue;
    for (const auto& part : m["content"]) {
      if (part.value("type", "") != "image_url") continue;
      ++images;
      EXPECT_EQ(part["image_url"]["url"], "data:image/png;base64," + image);
    }
  }
  // Without this count the loop could pass having compared nothing.
  EXPECT_EQ(images, 4U);
  json seen = c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j;
  ASSERT_EQ(seen["mensagens"].size(), 2U);
  // The conversation view gives the number of images, not their data.
  EXPECT_EQ(seen["mensagens"][0]["imagens"], 4);
}

// The user stops an answer midway: the model's call ends with it, and only
// what reached the user is kept, marked as interrupted, and heard by the model.
TEST(Analysis, StoppingMidAnswerCancelsTheModelAndKeepsOnlyWhatWasSent) {
  std::string whole;
  // Numbered parts make the cut visible: "Parte 40" closes the full answer, so finding it later
  // would mean that unsent text was kept.
  for (int i = 1; i <= 40; ++i) whole += "Parte " + std::to_string(i) + " da resposta. ";
  ScriptStep slow = say(whole);
  // The pause between chunks leaves time to hang up while most of the answer is still unsent.
  slow.chunk_delay = std::chrono::milliseconds(150);
  ScriptedModelServer model({slow, say("Certo.")});
  RoutesCloud c;
  c.add_profile(model, c.token);
  c.cloud.set_scope(c.token, c.folder.path);

  const std::string got = ask_and_leave(c.cloud, c.token, json{{"texto", "Explique"}}, 3);
  ASSERT_FALSE(got.empty());
  // The model's stream would go on for seconds more; it is hung up on at once.
  EXPECT_TRUE(model.wait_caller_left(std::chrono::seconds(3)));

  json messages;
  // The caller has hung up, so no reply tells when the partial answer is stored. The test polls
  // until both the question and the answer are listed.
  ASSERT_TRUE(eventually([&] {
    messages = c.cloud.call("GET", "/api/conversa", std::nullopt, c.token).j["mensagens"];
    return messages.size() == 2;
  }));
  // An exact match: text the service got from the model but did not deliver would make the stored
  // content longer than what was received. Trimming is needed because a piece can end in a space.
  EXPECT_EQ(messages[1],
            json({{"role", "assistant"}, {"content", trim(got)}, {"interrompida", true}}));

  auto next = c.ask(json{{"texto", "E depois?"}});
  EXPECT_EQ(texts(next), "Certo.");
  ASSERT_EQ(model.requests().size(), 2U);
  // The second request is the follow-up question; its messages are what the model hears of the
  // stopped answer.
  const std::string history = model.requests()[1]["messages"].dump();
  EXPECT_NE(history.find(trim(got)), std::string::npos) << history;
  EXPECT_EQ(history.find("Parte 40"), std::string::npos) << history;
}

TEST(Analysis, AKeyTheProviderEchoesIsNotShown) {
  // A 401 with an error body instead of an answer. It is scripted twice because the conversation
  // and the profile test each use one step.
  const ScriptStep refused{
      {}, {}, {}, 401, R"({"error":{"message":"chave recusada: {credencial}"}})"};
  ScriptedModelServer model({refused, refused});
  RoutesCloud c;
  const std::string key = model.profile().api_key;
  std::string id = c.add_profile(model, c.token);
  c.cloud.set_scope(c.token, c.folder.path);

  // Dumps all the chunks as one string, so the key is searched for in every field and not only in
  // the error text.
  const std::string answer = json(c.ask(json{{"texto", "Oi"}})).dump();
  const std::string probe =
      c.cloud.call("POST", "/api/model-profiles/" + id + "/test", std::nullopt, c.token).body;
  // Proves that both routes really called the provider; without that, the missing key below would
  // show nothing.
  ASSERT_EQ(model.auth_headers().size(), 2U);
  for (const std::string& shown : {answer, probe}) {
    // The provider's message must still be shown, so the key is absent because it was removed and
    // not because the whole error was dropped.
    EXPECT_NE(shown.find("chave recusada"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(key), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace zavo::cloud
