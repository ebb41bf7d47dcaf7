// A step delegated to a sub-run, through a whole task on the scripted model
// server: its change waits for the user like the lead's, its summary comes
// back to the lead, it cannot delegate again nor ask or run commands, its
// model use is metered, and cancelling the task stops it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "zavo/engine/agent.hpp"
#include "zavo/engine/event_markers.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::Cancelled;
using testing::MemoryHost;
using testing::say;
using testing::ScriptedModelServer;

std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  return {};
}

std::vector<std::string> offered(const json& request) {
  std::vector<std::string> out;
  for (const auto& t : request.value("tools", json::array())) {
    out.push_back(t["function"]["name"].get<std::string>());
  }
  return out;
}

bool has(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

json done() {
  return {{"summary", "Resumo gravado."},
          {"criticidade", "baixa"},
          {"criticidade_motivo", "texto simples"}};
}

class CountingMeter final : public Metering {
 public:
  void record(const Usage& /*usage*/) override { ++calls; }
  [[nodiscard]] long long budget() const override { return 1000; }
  bool budget_reached() override { return false; }
  bool balance_exhausted() override { return false; }
  void extend_budget() override {}
  std::atomic<int> calls{0};
};

TEST(DelegateSubagent, TheStepsChangeIsReviewedItsSummaryReturnsAndItCannotDelegateAgain) {
  ScriptedModelServer server({
      call("delegate_subagent", {{"instrucoes", "Leia dados.txt e grave resumo.txt com o total."}}),
      // the sub-run
      call("file_read", {{"path", "dados.txt"}}),
      call("delegate_subagent", {{"instrucoes", "outra etapa"}}),
      call("file_write", {{"path", "resumo.txt"}, {"content", "Total: 42\n"}}),
      say("Li dados.txt (42) e gravei resumo.txt com o total."),
      // the lead again
      call("task_complete", done()),
  });
  MemoryHost host;
  host.put("dados.txt", "valor 42");
  RunEnv env = host.env(server.profile());
  auto meter = std::make_shared<CountingMeter>();
  env.settings.metering = meter;
  ASSERT_EQ(Agent().run(env).status, "done");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  // a fresh conversation with only the step's instructions
  const json& first_step = requests[1];
  ASSERT_EQ(first_step["messages"].size(), 2u);
  EXPECT_NE(first_step["messages"][0]["content"].get<std::string>().find("etapa"),
            std::string::npos);
  EXPECT_EQ(first_step["messages"][1]["content"],
            "Etapa delegada:\nLeia dados.txt e grave resumo.txt com o total.");
  // reading and changing tools; no delegation, questions, commands or ending
  const auto tools = offered(first_step);
  for (const char* t : {"file_read", "doc_read", "pdf_vision_describe", "file_write", "file_edit",
                        "docx_fill_template"}) {
    EXPECT_TRUE(has(tools, t)) << t;
  }
  for (const char* t : {"delegate_subagent", "ask_user", "propose_plan", "shell_execute",
                        "run_tests", "task_complete", "request_scope_expansion"}) {
    EXPECT_FALSE(has(tools, t)) << t;
  }
  EXPECT_TRUE(has(offered(requests[0]), "delegate_subagent"));
  EXPECT_NE(last_tool_result(requests[3]).find("ferramenta não disponível nesta execução"),
            std::string::npos)
      << last_tool_result(requests[3]);

  // the change went through the review, as one of the lead's would
  const auto changes = host.changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].tool_name, "file_write");
  EXPECT_EQ(host.get("resumo.txt"), "Total: 42\n");

  // the lead reads the step's summary and what it did
  const std::string told = last_tool_result(requests[5]);
  EXPECT_EQ(told.rfind("Resumo da etapa delegada (4 turno(s), 3 chamada(s), 1 alteração(ões) "
                       "aprovada(s)):\nLi dados.txt (42)",
                       0),
            0u)
      << told;
  // every model call of the step is metered with the lead's
  EXPECT_EQ(meter->calls.load(), 6);
  // the step's calls show in the task's activity, marked as the step's
  int step_events = 0;
  for (const auto& e : host.events()) {
    if (e.contains("detail") && e["detail"].value("etapa_delegada", false)) ++step_events;
  }
  EXPECT_EQ(step_events, 3);
}

TEST(DelegateSubagent, AStepThatNeverEndsStopsAtItsTurnCapAndSaysWhatItDid) {
  std::vector<testing::ScriptStep> script{
      call("delegate_subagent", {{"instrucoes", "Liste a pasta."}, {"max_turnos", 3}})};
  for (int i = 0; i < 3; ++i) script.push_back(call("dir_list", {{"path", "."}}));
  script.push_back(call("task_complete", done()));
  ScriptedModelServer server(script);
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  ASSERT_EQ(Agent().run(env).status, "done");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::string told = last_tool_result(requests[4]);
  EXPECT_EQ(
      told.rfind("A etapa delegada parou em o limite de 3 turnos da etapa sem resumo final", 0), 0u)
      << told;
  EXPECT_NE(told.find("- dir_list (done)"), std::string::npos) << told;
}

// A step that reads more than the model's context holds keeps its
// conversation inside it, as the lead's run does, and its instructions stay.
TEST(DelegateSubagent, AStepsConversationIsKeptInsideTheModelsContext) {
  constexpr long long kWindow = 6000;
  auto text_of = [](const json& request) {
    std::string all;
    for (const auto& m : request.at("messages")) all += m.at("content").dump();
    return all;
  };
  int reads = 0;
  bool delegated = false;
  ScriptedModelServer server;
  server.respond_with([&](const json& request) -> testing::ScriptStep {
    const std::string all = text_of(request);
    if (all.rfind("\"Resuma em tópicos", 0) == 0) return say("Memória: li grande.txt em partes.");
    if (all.find("Etapa delegada") != std::string::npos) {
      if (reads == 6) return say("Li grande.txt.");
      return call("file_read", {{"path", "grande.txt"}, {"offset", 5000 * reads++}});
    }
    if (!delegated) {
      delegated = true;
      return call("delegate_subagent", {{"instrucoes", "Leia grande.txt inteiro."}});
    }
    return call("task_complete", done());
  });
  MemoryHost host;
  std::string big;
  for (int i = 0; big.size() < 40000; ++i) big += "linha " + std::to_string(i) + " do arquivo\n";
  host.put("grande.txt", big);
  ModelProfile profile = server.profile();
  profile.context_window_tokens = kWindow;
  RunEnv env = host.env(profile);
  ASSERT_EQ(Agent().run(env).status, "done");
  std::size_t step_requests = 0;
  for (const auto& r : server.requests()) {
    const std::string all = text_of(r);
    if (all.find("Etapa delegada:\\nLeia grande.txt inteiro.") == std::string::npos) continue;
    if (all.rfind("\"Resuma em tópicos", 0) == 0) continue;
    ++step_requests;
    // about three bytes a token, and room kept for the answer
    EXPECT_LT(static_cast<long long>(all.size()) / 3, kWindow) << all.size() << " bytes";
  }
  EXPECT_EQ(step_requests, 7u);
  EXPECT_EQ(reads, 6);
}

// The step spends the task's credits: once they reach the budget it stops,
// and the lead's own next turn asks the user whether to go on.
class BudgetMeter final : public Metering {
 public:
  explicit BudgetMeter(int calls) : left_(calls) {}
  void record(const Usage& /*usage*/) override { --left_; }
  [[nodiscard]] long long budget() const override { return 10; }
  bool budget_reached() override { return left_ <= 0; }
  bool balance_exhausted() override { return false; }
  void extend_budget() override { left_ = 100; }

 private:
  int left_;
};

TEST(DelegateSubagent, AStepStopsAtTheTasksCreditBudget) {
  ScriptedModelServer server({
      call("delegate_subagent", {{"instrucoes", "Liste a pasta várias vezes."}}),
      call("dir_list", {{"path", "."}}),
      call("task_complete", done()),
  });
  MemoryHost host;
  host.answer = [](const Question&) { return std::string("Continuar"); };
  RunEnv env = host.env(server.profile());
  env.settings.metering = std::make_shared<BudgetMeter>(2);
  ASSERT_EQ(Agent().run(env).status, "done");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::string told = last_tool_result(requests[2]);
  EXPECT_EQ(told.rfind("A etapa delegada parou em o orçamento de créditos da tarefa", 0), 0u)
      << told;
  // the lead asked the user before its next turn, as at any budget
  ASSERT_EQ(host.questions().size(), 1u);
  EXPECT_EQ(host.questions()[0].tool_name, markers::kCreditBudgetExceeded);
}

TEST(DelegateSubagent, CancellingTheTaskStopsTheStepAtItsReview) {
  ScriptedModelServer server({
      call("delegate_subagent", {{"instrucoes", "Grave a.txt."}}),
      call("file_write", {{"path", "a.txt"}, {"content", "x"}}),
      call("file_write", {{"path", "b.txt"}, {"content", "y"}}),
      say("nunca chega"),
  });
  MemoryHost host;
  // the user cancels the task while the step's change waits for review
  host.decide = [&host](const ChangeRequest&) {
    host.cancel_ = true;
    return Decision{"rejected", "", "", "", ""};
  };
  RunEnv env = host.env(server.profile());
  EXPECT_THROW(Agent().run(env), Cancelled);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(host.changes().size(), 1u);
  EXPECT_FALSE(host.get("a.txt").has_value());
  EXPECT_FALSE(host.get("b.txt").has_value());
}

}  // namespace
}  // namespace zavo::engine
