// The engine inside the real cloud service, over HTTP on loopback: the user's
// side through the service's routes, the model's side through the scripted
// model server.
#include <gtest/gtest.h>

#include <thread>

#include "engine_runner.hpp"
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

// The arguments of a task_complete call. The first test reads the summary, the criticidade and its
// motivo back through the service's routes, so changing a value here means changing those
// expectations too.
json complete(const std::string& crit = "baixa") {
  return {
      {"summary", "Relatório criado."}, {"criticidade", crit}, {"criticidade_motivo", "simples"}};
}

// One signed-in user with a work folder, and the engine installed.
class EngineCloud {
 public:
  // The runner is installed before the sign-up and before any task can start, so every task of
  // these tests runs on the scripted model. The scope is set last because it needs the token that
  // sign_up returns.
  explicit EngineCloud(ScriptedModelServer& model, RunLimits limits = {}) {
    EngineSources sources;
    // Holds the model by reference, so the server must outlive this object; the tests declare the
    // model first and the EngineCloud after it.
    sources.profile = [&model](const std::string&) {
      return std::optional<engine::ModelProfile>(model.profile());
    };
    sources.limits = [limits](const std::string&) { return limits; };
    cloud.app().runtime().set_runner(
        std::make_shared<EngineRunner>(cloud.app().runtime(), std::move(sources)));
    token = cloud.sign_up("ana@exemplo.com.br");
    cloud.set_scope(token, folder.path);
  }

  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A reply without a
  // task_id gives an empty id, and the caller's next wait then fails.
  std::string start(const std::string& description) {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", description}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("task_id", "");
  }
  // Callers compare the returned string with the status they asked for, so a wait that ends on a
  // different status fails with both values shown.
  std::string wait(const std::string& id, const std::string& status) {
    return cloud.wait_status(
        token, id, [&](const std::string& s) { return s == status; }, std::chrono::seconds(15));
  }
  // Polls up to 300 times with 20 ms between tries, so about 6 seconds plus the time of the
  // requests. An empty type matches whatever is pending. When nothing turns up the result is a
  // JSON null, which is why callers assert is_object() before reading fields.
  json pending(const std::string& type) {
    for (int i = 0; i < 300; ++i) {
      auto r = cloud.call("GET", "/api/staged", std::nullopt, token);
      for (const auto& c : r.j) {
        if (c.value("status", "") == "pending" && (type.empty() || c.value("type", "") == type)) {
          return c;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  json chat(const std::string& id) {
    return cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j;
  }
  // The token travels in the query string here, while the other calls hand it to cloud.call. Only
  // the data of each event is kept, in the order received, so back() is the last event read.
  std::vector<json> events(const std::string& id) {
    auto sse = test::read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 2000,
                              std::chrono::seconds(5));
    std::vector<json> out;
    for (const auto& e : sse.events) out.push_back(e.data);
    return out;
  }

  TestCloud cloud;
  TempDir folder;
  std::string token;
};

// Searches from the end because a request carries the whole conversation so far: with the results
// of two calls in it, the newer one is returned. Gives an empty string when no tool has answered
// yet.
std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  return {};
}

// Each scripted step answers one model request, so request n carries the results of the steps
// before it: requests()[2] is the first to hold what file_read returned. The four steps also
// account for the total_turns of 4.
TEST(EngineInCloud, ListsReadsProposesWaitsIsApprovedWritesAndCompletes) {
  ScriptedModelServer model({call("dir_list", {{"path", "."}}),
                             call("file_read", {{"path", "dados.txt"}}),
                             call("file_write", {{"path", "relatorio.md"}, {"content", "# 42"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  // Must exist before the task starts, since the second scripted step reads it.
  test::write_file(e.folder.path / "dados.txt", "valor 42");
  std::string id = e.start("Resuma dados.txt em relatorio.md");
  // No type is needed: listing and reading raise nothing for approval, so the first pending item
  // is the file_write.
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "file_write");
  EXPECT_EQ(e.wait(id, "awaiting_confirmation"), "awaiting_confirmation");
  // Checked while the task still waits; after the approval the file is expected to exist, so this
  // line cannot move further down.
  EXPECT_FALSE(std::filesystem::exists(e.folder.path / "relatorio.md"));
  auto ok = e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/approve",
                         std::nullopt, e.token);
  EXPECT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_EQ(test::read_file(e.folder.path / "relatorio.md"), "# 42");
  EXPECT_EQ(last_tool_result(model.requests()[2]), "valor 42");

  auto events = e.events(id);
  ASSERT_FALSE(events.empty());
  // The closing event belongs to the task and not to a tool, hence the empty tool_name.
  EXPECT_EQ(events.back()["tool_name"], "");
  EXPECT_EQ(events.back()["status"], "done");
  EXPECT_EQ(events.back()["detail"]["completion_verified"], true);
  bool read_event = false;
  for (const auto& ev : events) {
    // One matching event is enough; the |= keeps an earlier match when later events differ.
    read_event |= ev["tool_name"] == "file_read" && ev["verb_human"] == "Lendo arquivo dados.txt";
  }
  EXPECT_TRUE(read_event);
  json task = e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j;
  EXPECT_EQ(task["performance"]["total_turns"], 4);
  EXPECT_EQ(task["criticidade"], "baixa");
  EXPECT_EQ(task["criticidade_motivo"], "simples");
  json turns = e.chat(id);
  EXPECT_EQ(turns.back()["parts"].back()["params"]["summary"], "Relatório criado.");
}

// A rejection does not end the task: the reason goes back as the result of the file_write call,
// and the second scripted step then completes the run.
TEST(EngineInCloud, ARejectedChangeIsNotWrittenAndTheModelHearsWhy) {
  ScriptedModelServer model({call("file_write", {{"path", "x.txt"}, {"content", "novo"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  std::string id = e.start("Crie x.txt");
  json change = e.pending("");
  ASSERT_TRUE(change.is_object());
  e.cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/reject",
               json{{"reason", "não quero"}}, e.token);
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_FALSE(std::filesystem::exists(e.folder.path / "x.txt"));
  EXPECT_NE(last_tool_result(model.requests()[1]).find("não quero"), std::string::npos);
}

TEST(EngineInCloud, AQuestionIsAnsweredAndAPlanApprovedWithAComment) {
  ScriptedModelServer model({call("ask_user", {{"question", "Qual ano?"}, {"options", {"2025"}}}),
                             call("propose_plan", {{"plan_text", "1. Somar"}}),
                             call("task_complete", complete())});
  EngineCloud e(model);
  std::string id = e.start("Some o ano");
  json q = e.pending("question");
  ASSERT_TRUE(q.is_object());
  // 2024 is not among the offered options, which hold only 2025, so this also covers an answer the
  // user gives freely.
  auto a = e.cloud.call("POST", "/api/questions/" + q["id"].get<std::string>() + "/answer",
                        json{{"choice", "2024"}}, e.token);
  EXPECT_EQ(a.status, 200) << a.body;
  // Asking for the type keeps polling until the plan itself is staged, which happens only after
  // the model has received the answer and replied again.
  json plan = e.pending("plan");
  ASSERT_TRUE(plan.is_object());
  e.cloud.call("POST", "/api/staged/" + plan["id"].get<std::string>() + "/approve",
               json{{"comment", "use só 2024"}}, e.token);
  EXPECT_EQ(e.wait(id, "done"), "done");
  EXPECT_NE(last_tool_result(model.requests()[1]).find("2024"), std::string::npos);
  EXPECT_NE(last_tool_result(model.requests()[2]).find("use só 2024"), std::string::npos);
}

TEST(EngineInCloud, TheTimeLimitEndsPartialWithAStopRecord) {
  // The text goes out in chunks 120 ms apart, which uses up the run's time inside the first turn.
  // The dir_list call added to the same reply means the script would go on to a second turn.
  ScriptStep slow = say(std::string(70, '.'));
  slow.tool_calls.push_back({"c1", "dir_list", json::object()});
  slow.chunk_delay = std::chrono::milliseconds(120);
  ScriptedModelServer model({slow, call("task_complete", complete())});
  EngineCloud e(model, RunLimits{40, 1});
  std::string id = e.start("Liste");
  json q = e.pending("question");
  ASSERT_TRUE(q.is_object());
  // Reaching the limit does not stop the run by itself: it stages a question under this marker
  // name, and the user's choice to stop is what leads to partial.
  EXPECT_EQ(q["tool_name"], "__time_exceeded__");
  e.cloud.call("POST", "/api/questions/" + q["id"].get<std::string>() + "/answer",
               json{{"choice", "Parar aqui"}}, e.token);
  EXPECT_EQ(e.wait(id, "partial"), "partial");
  json last = e.chat(id).back()["parts"].back();
  EXPECT_EQ(last["type"], "parada");
  EXPECT_EQ(last["parada"]["motivo"], "limite de tempo");
}

TEST(EngineInCloud, ARefusedKeyEndsInErrorWithItsKind) {
  // The only scripted reply is a 401 with an error body, so the run has to end on that first
  // refusal.
  ScriptedModelServer model({ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave"}})"}});
  EngineCloud e(model);
  std::string id = e.start("Qualquer coisa");
  EXPECT_EQ(e.wait(id, "error"), "error");
  auto events = e.events(id);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["detail"]["reason"], "backend_error");
  EXPECT_EQ(events.back()["detail"]["error_kind"], "auth_or_credit");
  EXPECT_EQ(e.chat(id).back()["parts"][0]["type"], "model_error");
}

TEST(EngineInCloud, CancelAndPauseActMidRun) {
  {
    ScriptStep held = say("lento");
    held.hold = true;
    ScriptedModelServer model({held});
    EngineCloud e(model);
    std::string id = e.start("Espere");
    // Makes sure the model request is in flight, so the cancel lands in the middle of a turn and
    // not before the run has begun.
    ASSERT_TRUE(model.wait_requests(1, std::chrono::seconds(5)));
    e.cloud.call("POST", "/api/tasks/" + id + "/cancel", std::nullopt, e.token);
    // Reached while the reply is still held, which shows that cancelling does not wait for the
    // model to answer.
    EXPECT_EQ(e.wait(id, "cancelled"), "cancelled");
    model.release();
  }
  {
    ScriptStep held = call("dir_list", json::object());
    held.hold = true;
    ScriptedModelServer model({held, call("task_complete", complete())});
    EngineCloud e(model);
    std::string id = e.start("Pause no meio");
    ASSERT_TRUE(model.wait_requests(1, std::chrono::seconds(5)));
    e.cloud.call("POST", "/api/tasks/" + id + "/pause", std::nullopt, e.token);
    // The reply is let go only after the pause was requested. The turn in progress can then
    // finish, and the run stops before its next model request, so the count stays at 1 until the
    // resume.
    model.release();
    EXPECT_EQ(e.wait(id, "paused"), "paused");
    EXPECT_EQ(model.requests().size(), 1u);
    e.cloud.call("POST", "/api/tasks/" + id + "/resume", std::nullopt, e.token);
    EXPECT_EQ(e.wait(id, "done"), "done");
  }
}

// The second scripted step answers the auditor's own model request, which is made only after the
// task is done.
TEST(EngineInCloud, AnAuditAddsItsTurnAndVerdict) {
  ScriptedModelServer model(
      {call("task_complete", complete()),
       call("critic_verdict", {{"verdict", "aprovado_com_ressalvas"}, {"justificativa", "Ok."}})});
  EngineCloud e(model);
  std::string id = e.start("Tarefa simples");
  EXPECT_EQ(e.wait(id, "done"), "done");
  auto r = e.cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, e.token);
  EXPECT_EQ(r.status, 200) << r.body;
  std::string verdict;
  // The task was already done before the audit, so its status is no signal to wait for; the
  // verdict field is polled instead. A missing field reads as null on a mutable json, so
  // is_string() covers both absent and not yet set.
  for (int i = 0; i < 300 && verdict.empty(); ++i) {
    json task = e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j;
    if (task["verdict"].is_string()) verdict = task["verdict"];
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(verdict, "aprovado_com_ressalvas");
  const std::string text = e.chat(id).back()["parts"][0]["text"].get<std::string>();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind("**Auditoria independente**", 0), 0u);
}

}  // namespace
}  // namespace zavo::cloud
