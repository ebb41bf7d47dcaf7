// The agent on each provider's rules, through the real service: tool loops
// with reasoning on, transient failures tried again in sight of the user, a
// refused key told once, and "Parar" during a wait. The model's side is the
// scripted stand-in, which refuses what each provider's API refuses.
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "agent/engine_runner.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::Cut;
using engine::testing::say;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test::TempDir;
using test::TestCloud;
using Ms = std::chrono::milliseconds;

// The arguments the scripted model passes to task_complete.
json complete() {
  return {{"summary", "Lido."}, {"criticidade", "baixa"}, {"criticidade_motivo", "simples"}};
}

// Makes the service use one given profile whatever database, user or profile name it asks with.
// Both lambdas capture the profile by value, because they are called long after this function has
// returned.
CloudOverrides on_profile(engine::ModelProfile profile) {
  CloudOverrides o;
  o.sources = [profile](Database&, const std::string&) {
    EngineSources sources;
    sources.profile = [profile](const std::string&) {
      return std::optional<engine::ModelProfile>(profile);
    };
    return sources;
  };
  return o;
}

// One user with a work folder holding a.txt, running on `profile`.
class Cloud {
 public:
  // Members are built before this body runs, so the folder already exists. Signing up comes first
  // because its token is needed to set the scope, and the file must be there before a task reads
  // it.
  explicit Cloud(engine::ModelProfile profile) : cloud(on_profile(std::move(profile))) {
    token = cloud.sign_up("ana@exemplo.com.br");
    cloud.set_scope(token, folder.path);
    test::write_file(folder.path / "a.txt", "valor 42");
  }
  // Uses EXPECT because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a string. If the reply has no id, the result is empty.
  std::string start() {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", "Leia a.txt"}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("task_id", "");
  }
  // Waits up to 15 seconds for exactly the given status; callers compare the returned status
  // themselves.
  std::string wait(const std::string& id, const std::string& status) {
    return cloud.wait_status(
        token, id, [&](const std::string& s) { return s == status; }, std::chrono::seconds(15));
  }
  std::vector<json> events(const std::string& id) {
    auto sse = test::read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 2000,
                              std::chrono::seconds(5));
    std::vector<json> out;
    for (const auto& e : sse.events) out.push_back(e.data);
    return out;
  }
  json chat(const std::string& id) {
    return cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j;
  }

  TestCloud cloud;
  TempDir folder;
  std::string token;
};

// Keeps the events' order, so the first entry is the earliest; events without a tool_name are
// passed over.
std::vector<json> named(const std::vector<json>& events, const std::string& tool) {
  std::vector<json> out;
  for (const auto& e : events) {
    if (e.value("tool_name", "") == tool) out.push_back(e);
  }
  return out;
}

// Works on its own copy of the step and replaces its reasoning with a single piece, leaving the
// call or text as it was.
ScriptStep thinking(ScriptStep s, const std::string& thought) {
  s.thinking = {thought};
  return s;
}

// A task per wire format with reasoning on: each turn's reasoning goes back
// as the provider asks, so the loop reaches its end.
TEST(ProvidersInCloud, AToolLoopWithReasoningOnRunsToTheEnd) {
  // Each pair is a preset and a model name, run against a server and a service of its own. The
  // first turn reads the file and the second completes, so the second request is the one that must
  // hand the reasoning back.
  for (const auto& [preset, model] :
       std::vector<std::pair<std::string, std::string>>{{"anthropic", "claude-sonnet-5"},
                                                        {"deepseek", "deepseek-v4-pro"},
                                                        {"gemini", "gemini-3.8-flash"},
                                                        {"glm", "glm-4.5"}}) {
    ScriptStep first = thinking(call("file_read", {{"path", "a.txt"}}, "Vou ler."), "Leio a.txt.");
    // Only this preset gets a redacted block beside the readable reasoning, so both kinds have to
    // survive the round trip.
    if (preset == "anthropic") first.redacted_thinking = "b3BhY28=";
    ScriptedModelServer server(
        {first, thinking(call("task_complete", complete()), "Li: valor 42.")});
    engine::ModelProfile p = server.preset_profile(preset, model);
    p.reasoning_enabled = true;
    Cloud c(p);
    std::string id = c.start();
    EXPECT_EQ(c.wait(id, "done"), "done") << preset << ": " << c.chat(id).dump();
    // gtest evaluates the streamed message only when the check fails, so front() is not reached on
    // an empty list.
    EXPECT_TRUE(server.refusals().empty()) << preset << ": " << server.refusals().front();
    ASSERT_EQ(server.requests().size(), 2u) << preset;
    // The words can come only from the file's content: the scripted thought that repeats them
    // belongs to the second answer, sent after this request.
    EXPECT_NE(server.requests()[1].dump().find("valor 42"), std::string::npos) << preset;
  }
}

// Failures that pass are tried again: the task ends done, the wait shows in
// its activity, and the user is charged for one answer only.
TEST(ProvidersInCloud, TransientFailuresAreTriedAgainInSightAndTheTaskEndsDone) {
  const std::string limited = R"({"error":{"message":"Rate limit reached","type":"requests"}})";
  ScriptStep rate_limited;
  rate_limited.status = 429;
  rate_limited.error_body = limited;
  // Asks for a wait of 150 ms, which the arrival times are checked against further down.
  rate_limited.headers = {{"retry-after-ms", "150"}};
  ScriptStep overloaded = say("Começo ");
  // The answer begins normally and fails in mid-stream, so text already received must not count as
  // a finished turn.
  overloaded.stream_error = {{"type", "overloaded_error"}, {"message", "Overloaded"}};
  ScriptStep cut = call("file_read", {{"path", "a.txt"}});
  // The stream stops inside the tool call, leaving incomplete arguments that must never be
  // executed.
  cut.cut = Cut::mid_tool_call;
  struct Case {
    std::string name;
    std::string wire_format;
    std::vector<ScriptStep> failures;
    std::string line;  // the first wait as the activity shows it
  };
  // In "(2 de 5)" the first number is the attempt about to be made. The 429 cases wait from 150 ms
  // yet expect "1 s", so the line shown to the user does not go below one second.
  const std::vector<Case> cases = {
      {"429 duas vezes",
       "openai-compatible",
       {rate_limited, rate_limited},
       "O provedor limitou as chamadas; nova tentativa em 1 s (2 de 5)"},
      {"overloaded no meio",
       "anthropic",
       {overloaded},
       "O provedor está ocupado; nova tentativa em 1 s (2 de 5)"},
      {"corte no meio da chamada",
       "openai-compatible",
       {cut},
       "A resposta do provedor foi interrompida; nova tentativa em 1 s (2 de 5)"},
      {"corte no meio da chamada",
       "anthropic",
       {cut},
       "A resposta do provedor foi interrompida; nova tentativa em 1 s (2 de 5)"},
      {"corte antes do fim",
       "ollama",
       {[&] {
         // A lambda called on the spot, to vary one field of the step inside the initialiser: this
         // stream breaks off just before its end, not within the call.
         ScriptStep s = cut;
         s.cut = Cut::before_end;
         return s;
       }()},
       "A resposta do provedor foi interrompida; nova tentativa em 1 s (2 de 5)"},
  };
  for (const Case& k : cases) {
    // The failures come first, then the two good answers. With two 429s the script has four steps,
    // and the first turn succeeds on its third attempt.
    std::vector<ScriptStep> script = k.failures;
    script.push_back(call("file_read", {{"path", "a.txt"}}));
    script.push_back(call("task_complete", complete()));
    ScriptedModelServer server(script);
    Cloud c(server.profile(k.wire_format));
    std::string id = c.start();
    EXPECT_EQ(c.wait(id, "done"), "done") << k.name << " " << k.wire_format;
    auto events = c.events(id);
    auto waits = named(events, "__nova_tentativa__");
    // One event for each failure, no more and no fewer; it also has to hold before waits[0] is
    // read.
    ASSERT_EQ(waits.size(), k.failures.size()) << k.name;
    EXPECT_EQ(waits[0]["verb_human"], k.line) << k.name;
    EXPECT_EQ(waits[0]["status"], "pending");
    // The read ran once, on the whole arguments of the answer tried again.
    auto reads = named(events, "file_read");
    ASSERT_EQ(reads.size(), 1u) << k.name;
    EXPECT_EQ(reads[0]["status"], "done") << reads[0].dump();
    // Two answers counted, not the failed attempts.
    auto task = c.cloud.call("GET", "/api/tasks/" + id, std::nullopt, c.token).j;
    EXPECT_EQ(task["performance"]["total_turns"], 2) << task.dump();
    // Two answers at 150 tokens each. If failed attempts were charged, the total would differ
    // between cases with one failure and with two.
    EXPECT_EQ(task["performance"]["total_tokens"], 300) << task.dump();
    const auto at = server.arrivals();
    if (k.name == "429 duas vezes") {
      ASSERT_GE(at.size(), 3u);
      // Only a lower bound is checked, since a loaded machine can lengthen a wait but must not
      // shorten it. at[0] is the first attempt, so each difference is one wait.
      EXPECT_GE(at[1] - at[0], Ms(150));
      EXPECT_GE(at[2] - at[1], Ms(150));
    }
    // The schedule as measured, for whoever reads the log.
    std::cout << k.name << " (" << k.wire_format << "): tentativas " << k.failures.size() + 1
              << " para o 1º turno; esperas";
    // Failure i lies between arrivals i - 1 and i, so one wait is printed for each failure.
    for (std::size_t i = 1; i <= k.failures.size(); ++i) {
      std::cout << " " << std::chrono::duration_cast<Ms>(at[i] - at[i - 1]).count() << " ms";
    }
    std::cout << "\n";
  }
}

// A refused key will not mend itself, so the task must end in error after one request, with a text
// the user can act on.
TEST(ProvidersInCloud, AWrongKeyIsToldOnceInPortugueseAndNotTriedAgain) {
  ScriptStep refused;
  refused.status = 401;
  refused.error_body =
      R"({"error":{"message":"Incorrect API key provided: sk-ab***cd.","type":"invalid_request_error","code":"invalid_api_key"}})";
  // The second step should stay unused. It is there so that a mistaken retry would get an answer
  // and show up in the request count.
  ScriptedModelServer server({refused, say("nunca")});
  Cloud c(server.preset_profile("openai", "gpt-4o"));
  std::string id = c.start();
  EXPECT_EQ(c.wait(id, "error"), "error");
  EXPECT_EQ(server.requests().size(), 1u);
  const json part = c.chat(id).back()["parts"][0];
  EXPECT_EQ(part["type"], "model_error");
  EXPECT_EQ(part["error_kind"], "auth_or_credit");
  // The advice is in Portuguese, and the provider's own message is added unchanged at the end.
  EXPECT_EQ(part["text"],
            "O provedor recusou a chave de API. Confira a chave do perfil de modelo em "
            "Configurações. Resposta do provedor: Incorrect API key provided: sk-ab***cd.");
  // No wait may be announced either, since the user would take it for a passing fault.
  EXPECT_TRUE(named(c.events(id), "__nova_tentativa__").empty());
}

TEST(ProvidersInCloud, StoppingDuringAWaitCancelsTheTask) {
  ScriptStep busy;
  busy.status = 503;
  busy.error_body = R"({"error":{"message":"busy"}})";
  // Eight seconds is much longer than the three allowed for cancelling below, so the test passes
  // only if the wait is interrupted and not sat through.
  busy.headers = {{"retry-after", "8"}};
  ScriptedModelServer server({busy, call("task_complete", complete())});
  Cloud c(server.profile());
  std::string id = c.start();
  // Without this the cancel could arrive before the model was called, and the wait would not be
  // tested.
  ASSERT_TRUE(server.wait_requests(1, std::chrono::seconds(5)));
  // Leaves time for the 503 to be handled and the wait to begin; the clock starts only after it.
  std::this_thread::sleep_for(Ms(100));
  const auto asked = std::chrono::steady_clock::now();
  c.cloud.call("POST", "/api/tasks/" + id + "/cancel", std::nullopt, c.token);
  EXPECT_EQ(c.wait(id, "cancelled"), "cancelled");
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
  // The task_complete step is still unused: a cancelled wait must not be followed by another
  // attempt.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace zavo::cloud
