// The agent engine inside the service with package mode, team roles and
// vision routing: runs charged from the provider's usage figures, the credit
// budget, each role on its own model, and images read only where the routing
// allows.
#include <gtest/gtest.h>

#include <thread>

#include <sstream>

#include "agent/engine_runner.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"
#include "transcription_server.hpp"

namespace zavo::cloud {
namespace {

using engine::testing::call;
using engine::testing::say;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using test::TempDir;
using test::TestCloud;

json complete() {
  return {{"summary", "Feito."}, {"criticidade", "baixa"}, {"criticidade_motivo", "simples"}};
}

// Where a run's active profile comes from: nowhere, the scripted model, or
// the account's stored profiles as the service reads them.
enum class Active { none, scripted, stored };

// Where the runs' active profile comes from, in place of the service's
// reading of the account's tables (which `stored` keeps).
CloudOverrides active_profile(ScriptedModelServer& model, Active active) {
  CloudOverrides o;
  if (active == Active::none) {
    o.sources = [](Database&, const std::string&) { return EngineSources{}; };
  } else if (active == Active::scripted) {
    o.sources = [&model](Database&, const std::string&) {
      EngineSources sources;
      sources.profile = [&model](const std::string&) {
        return std::optional<engine::ModelProfile>(model.profile());
      };
      return sources;
    };
  }
  return o;
}

// One signed-in user with a work folder; the engine installed as the service
// installs it.
class Engine {
 public:
  Engine(ScriptedModelServer& model, const std::function<void(Config&)>& tweak, Active active)
      : cloud(active_profile(model, active), tweak) {
    token = cloud.sign_up("ana@exemplo.com.br");
    cloud.set_scope(token, folder.path);
  }

  std::string start(const std::string& description) {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", description}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("task_id", "");
  }
  std::string wait(const std::string& id, const std::string& status) {
    return cloud.wait_status(
        token, id, [&](const std::string& s) { return s == status; }, std::chrono::seconds(15));
  }
  json pending_question() {
    for (int i = 0; i < 500; ++i) {
      for (const auto& c : cloud.call("GET", "/api/staged", std::nullopt, token).j) {
        if (c.value("status", "") == "pending" && c.value("type", "") == "question") return c;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  void answer(const json& question, const std::string& choice) {
    auto r = cloud.call("POST", "/api/questions/" + question["id"].get<std::string>() + "/answer",
                        json{{"choice", choice}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
  }
  json stop_record(const std::string& id) {
    json chat = cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j;
    return chat.empty() ? json() : chat.back()["parts"].back();
  }
  json credits() { return cloud.call("GET", "/api/credits", std::nullopt, token).j; }
  // The analysis answer's JSON lines.
  std::vector<json> analyse(const std::string& text) {
    auto r = cloud.call("POST", "/api/conversa/mensagem", json{{"texto", text}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    std::vector<json> chunks;
    std::istringstream lines(r.body);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) chunks.push_back(json::parse(line, nullptr, false));
    }
    return chunks;
  }
  json recent() {
    return cloud.call("GET", "/api/tasks/resumo-recentes?limite=5", std::nullopt, token).j;
  }

  TestCloud cloud;
  TempDir folder;
  std::string token;
};

// 120 input and 30 output tokens per call (the scripted server's figures) at
// 100 and 1000 credits per thousand: 12 + 30 = 42 credits a call.
constexpr std::int64_t kPerCall = 42;

std::function<void(Config&)> package(ScriptedModelServer& model, std::int64_t welcome,
                                     std::int64_t budget) {
  return [&model, welcome, budget](Config& c) {
    c.modo_pacote = true;
    c.pacote.welcome_credits = welcome;
    c.pacote.task_budget = budget;
    c.pacote.normal.profile = json{{"wire_format", "openai-compatible"},
                                   {"base_url", model.openai_url()},
                                   {"model", "modelo-do-pacote"},
                                   {"api_key", "chave-do-servico"}};
    c.pacote.normal.credits_per_1k_input = 100;
    c.pacote.normal.credits_per_1k_output = 1000;
  };
}

TEST(PackageRuns, AreChargedFromTheProvidersUsageOnThePackageModel) {
  ScriptedModelServer model({call("dir_list", json::object()), call("task_complete", complete())});
  Engine e(model, package(model, 1000, 0), Active::none);
  std::string id = e.start("Liste a pasta");
  ASSERT_EQ(e.wait(id, "done"), "done");

  ASSERT_EQ(model.requests().size(), 2u);
  EXPECT_EQ(model.requests()[0]["model"], "modelo-do-pacote");
  EXPECT_EQ(model.auth_headers()[0], "Bearer chave-do-servico");

  json c = e.credits();
  EXPECT_EQ(c["saldo"], 1000 - 2 * kPerCall);
  bool found = false;
  for (const auto& entry : c["extrato"]) {
    if (entry["tipo"] != "uso") continue;
    found = true;
    EXPECT_EQ(entry["creditos"], -2 * kPerCall);
    EXPECT_EQ(entry["task_id"], id);
    EXPECT_FALSE(entry.contains("em_curso"));
  }
  EXPECT_TRUE(found);
  json row = e.recent().at(0);
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["creditos_consumidos"], 2 * kPerCall);
  EXPECT_EQ(row["em_curso"], false);
}

TEST(PackageRuns, TheCreditBudgetAsksAndStopsOrGoesOn) {
  struct Case {
    std::string choice;
    std::string status;
    std::int64_t calls;
  };
  for (const auto& c : {Case{"Parar aqui", "partial", 2}, Case{"Continuar", "done", 3}}) {
    ScriptedModelServer model({call("dir_list", json::object()), call("dir_list", json::object()),
                               call("task_complete", complete())});
    Engine e(model, package(model, 1000, 50), Active::none);
    std::string id = e.start("Liste duas vezes");
    json q = e.pending_question();
    ASSERT_TRUE(q.is_object()) << c.choice;
    EXPECT_EQ(q["tool_name"], "__credit_budget_exceeded__");
    EXPECT_NE(q["detail"]["params"]["question"].get<std::string>().find("50 créditos"),
              std::string::npos);
    e.answer(q, c.choice);
    ASSERT_EQ(e.wait(id, c.status), c.status) << c.choice;
    EXPECT_EQ(e.credits()["saldo"], 1000 - c.calls * kPerCall) << c.choice;
    if (c.status == "partial") {
      EXPECT_EQ(e.stop_record(id)["parada"]["motivo"], "orçamento de créditos");
    }
  }
}

TEST(PackageRuns, AnExhaustedBalanceStopsTheRunAndBlocksTheNext) {
  ScriptedModelServer model({call("dir_list", json::object()), call("dir_list", json::object()),
                             call("task_complete", complete())});
  Engine e(model, package(model, 50, 0), Active::none);
  std::string id = e.start("Liste");
  ASSERT_EQ(e.wait(id, "partial"), "partial");
  EXPECT_EQ(model.requests().size(), 2u);
  EXPECT_EQ(e.stop_record(id)["parada"]["motivo"], "créditos esgotados");
  EXPECT_EQ(e.credits()["saldo"], 50 - 2 * kPerCall);

  std::string next = e.start("Outra tarefa");
  ASSERT_EQ(e.wait(next, "partial"), "partial");
  EXPECT_EQ(model.requests().size(), 2u);  // not a single call without credits
}

TEST(PackageRuns, TheAnalysisAnswersOnThePackageModelChargedAndListedByDay) {
  ScriptedModelServer model(
      {call("task_complete", complete()), say("Dois arquivos."), say("E um terceiro.")});
  Engine e(model, package(model, 1000, 0), Active::none);
  std::string task = e.start("Liste");
  ASSERT_EQ(e.wait(task, "done"), "done");

  for (const char* question : {"O que tem aqui?", "E mais?"}) {
    auto chunks = e.analyse(question);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.back()["tipo"], "fim") << chunks.back();
    EXPECT_EQ(chunks.back()["creditos"], kPerCall);
  }
  ASSERT_EQ(model.requests().size(), 3u);
  EXPECT_EQ(model.requests()[1]["model"], "modelo-do-pacote");
  EXPECT_EQ(model.auth_headers()[2], "Bearer chave-do-servico");

  json c = e.credits();
  EXPECT_EQ(c["saldo"], 1000 - 3 * kPerCall);
  int analysis_entries = 0;
  for (const auto& entry : c["extrato"]) {
    if (entry["tipo"] == "uso" && !entry.contains("task_id")) ++analysis_entries;
  }
  EXPECT_EQ(analysis_entries, 2);
  // one row for the day's analysis, above the task that came before it
  json rows = e.recent();
  ASSERT_EQ(rows.size(), 2u) << rows;
  EXPECT_EQ(rows[0]["tipo"], "conversa");
  EXPECT_EQ(rows[0]["creditos_consumidos"], 2 * kPerCall);
  EXPECT_EQ(rows[0]["em_curso"], false);
  EXPECT_EQ(rows[1]["id"], task);
  EXPECT_EQ(rows[1]["creditos_consumidos"], kPerCall);
}

TEST(PackageRuns, AnalysisWithoutCreditsAsksNothingOfTheModel) {
  ScriptedModelServer model({say("Não devia responder.")});
  Engine e(model, package(model, 0, 0), Active::none);
  auto chunks = e.analyse("O que tem aqui?");
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]["tipo"], "erro");
  EXPECT_EQ(chunks[0]["texto"],
            "Seus créditos acabaram — compre mais créditos para continuar a análise.");
  EXPECT_TRUE(model.requests().empty());
  EXPECT_EQ(e.recent().size(), 0u);
}

TEST(OwnProfileAnalysis, StaysUnchargedAndUnlisted) {
  ScriptedModelServer model({say("Dois arquivos.")});
  Engine e(model, nullptr, Active::scripted);
  auto chunks = e.analyse("O que tem aqui?");
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back()["tipo"], "fim");
  EXPECT_EQ(chunks.back()["creditos"], 0);
  EXPECT_EQ(e.recent().size(), 0u);
}

// ---- team staffing -----------------------------------------------------------

// A profile of the account on `server`, named by its role in the test; its
// key tells whose requests a server received.
std::string add_profile(Engine& e, ScriptedModelServer& server, const std::string& name) {
  auto r = e.cloud.call("POST", "/api/model-profiles",
                        json{{"label", name},
                             {"wire_format", "openai-compatible"},
                             {"base_url", server.openai_url()},
                             {"model", name},
                             {"api_key", "chave-" + name}},
                        e.token);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.j.value("id", "");
}

void assign(Engine& e, const std::string& role, const std::string& profile) {
  auto r = e.cloud.call("PUT", "/api/team/assignments/" + role, json{{"model_profile_id", profile}},
                        e.token);
  EXPECT_EQ(r.status, 200) << r.body;
}

void activate(Engine& e, const std::string& profile) {
  auto r =
      e.cloud.call("POST", "/api/model-profiles/" + profile + "/activate", std::nullopt, e.token);
  EXPECT_EQ(r.status, 200) << r.body;
}

bool gpu_present(Engine& e) {
  return e.cloud.call("GET", "/api/team/hardware", std::nullopt, e.token)
      .j.value("gpu_detected", false);
}

bool offers_tool(const json& request, const std::string& name) {
  for (const auto& t : request.value("tools", json::array())) {
    if (t["function"].value("name", "") == name) return true;
  }
  return false;
}

json complete_with_risk(const std::string& crit) {
  return {{"summary", "Feito."}, {"criticidade", crit}, {"criticidade_motivo", "valores"}};
}

json verdict() { return {{"verdict", "aprovado"}, {"justificativa", "Confere."}}; }

// Runs a medium-risk task and lets the critic gate start the audit.
std::string run_audited(Engine& e) {
  std::string id = e.start("Calcule os juros");
  json gate = e.pending_question();
  EXPECT_TRUE(gate.is_object());
  if (!gate.is_object()) return id;
  EXPECT_EQ(gate["tool_name"], "__critic_gate__");
  e.answer(gate, "Auditar agora");
  EXPECT_EQ(e.wait(id, "done"), "done");
  return id;
}

TEST(TeamRuns, EachRoleWorksOnItsOwnModelAndTheReinforcementOnlyAtItsScale) {
  for (const std::string scale : {"reforco", "solo"}) {
    ScriptedModelServer active;
    ScriptedModelServer lead(
        {call("consultar_reforco", json{{"pergunta", "Qual regime de juros usar?"},
                                        {"contexto", "taxa de 2% ao mês por 12 meses"}}),
         call("task_complete", complete_with_risk("media"))});
    ScriptedModelServer critic({call("critic_verdict", verdict())});
    ScriptedModelServer reinforcement({say("Use juros compostos.")});
    Engine e(active, nullptr, Active::stored);
    activate(e, add_profile(e, active, "ativo"));
    assign(e, "lider", add_profile(e, lead, "lider"));
    assign(e, "critico", add_profile(e, critic, "critico"));
    assign(e, "reforco", add_profile(e, reinforcement, "reforco"));
    ASSERT_EQ(
        e.cloud.call("PUT", "/api/team/manual-override", json{{"value", scale}}, e.token).status,
        200);
    // The run follows the scale the settings view shows (a GPU decides it
    // where one is present).
    const bool reinforced =
        e.cloud.call("GET", "/api/team/roster?manual_override=auto", std::nullopt, e.token)
            .j["escala"] == "reforco";
    if (!gpu_present(e)) {
      EXPECT_EQ(reinforced, scale == "reforco");
    }

    std::string id = run_audited(e);

    EXPECT_TRUE(active.requests().empty()) << scale;
    ASSERT_EQ(lead.requests().size(), 2u) << scale;
    EXPECT_EQ(lead.auth_headers()[0], "Bearer chave-lider");
    EXPECT_EQ(offers_tool(lead.requests()[0], "consultar_reforco"), reinforced) << scale;
    const std::string after_consult = lead.requests()[1].dump();
    EXPECT_EQ(after_consult.find("Use juros compostos.") != std::string::npos, reinforced);

    ASSERT_EQ(critic.requests().size(), 1u) << scale;
    EXPECT_EQ(critic.auth_headers()[0], "Bearer chave-critico");
    EXPECT_NE(critic.requests()[0].dump().find("crítico independente"), std::string::npos);
    EXPECT_EQ(e.cloud.call("GET", "/api/tasks/" + id, std::nullopt, e.token).j["verdict"],
              "aprovado");

    ASSERT_EQ(reinforcement.requests().size(), reinforced ? 1u : 0u) << scale;
    if (reinforced) {
      EXPECT_EQ(reinforcement.auth_headers()[0], "Bearer chave-reforco");
      const std::string asked = reinforcement.requests()[0].dump();
      EXPECT_NE(asked.find("Qual regime de juros usar?"), std::string::npos);
      EXPECT_NE(asked.find("taxa de 2% ao mês por 12 meses"), std::string::npos);
    }
    // The consultation shows in the conversation like any tool call.
    bool shown = false;
    for (const auto& turn :
         e.cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, e.token).j) {
      for (const auto& part : turn["parts"]) {
        if (part.value("tool_name", "") != "consultar_reforco") continue;
        shown = true;
        EXPECT_EQ(part["status"], reinforced ? "done" : "error") << scale;
      }
    }
    EXPECT_TRUE(shown) << scale;

    // An audit asked for later is the critic's too.
    critic.push(call("critic_verdict", verdict()));
    ASSERT_EQ(e.cloud.call("POST", "/api/tasks/" + id + "/audit", std::nullopt, e.token).status,
              200);
    EXPECT_TRUE(critic.wait_requests(2, std::chrono::seconds(10))) << scale;
    EXPECT_EQ(lead.requests().size(), 2u) << scale;
  }
}

TEST(TeamRuns, AReinforcementsFailureReachesTheLeadWithoutItsKey) {
  ScriptedModelServer lead({call("consultar_reforco", json{{"pergunta", "Confere a soma?"}}),
                            call("task_complete", complete())});
  ScriptedModelServer reinforcement(
      {ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave {credencial} recusada"}})"}});
  Engine e(lead, nullptr, Active::stored);
  activate(e, add_profile(e, lead, "lider"));
  assign(e, "reforco", add_profile(e, reinforcement, "reforco"));
  e.cloud.call("PUT", "/api/team/manual-override", json{{"value", "reforco"}}, e.token);
  if (gpu_present(e)) GTEST_SKIP() << "a GPU decides the scale here";
  std::string id = e.start("Some os valores");
  ASSERT_EQ(e.wait(id, "done"), "done");
  ASSERT_EQ(reinforcement.requests().size(), 1u);
  ASSERT_EQ(lead.requests().size(), 2u);
  const std::string told = lead.requests()[1]["messages"].back().dump();
  EXPECT_NE(told.find("o reforço não respondeu"), std::string::npos) << told;
  EXPECT_EQ(told.find("chave-reforco"), std::string::npos) << told;
  EXPECT_NE(told.find("chave [oculto] recusada"), std::string::npos) << told;
}

TEST(TeamRuns, EmptyRolesFallBackToTheActiveProfileAndTheCriticToTheLead) {
  struct Case {
    std::string name;
    bool lead_assigned;
    bool critic_assigned;
    bool lead_became_assistant = false;  // its profile was made the local assistant's
  };
  const std::vector<Case> cases{
      {"sem papéis", false, false},
      {"só o líder", true, false},
      {"só o crítico", false, true},
      {"líder que virou assistente local", true, false, true},
  };
  for (const auto& c : cases) {
    ScriptedModelServer active;
    ScriptedModelServer lead;
    ScriptedModelServer critic;
    Engine e(active, nullptr, Active::stored);
    activate(e, add_profile(e, active, "ativo"));
    if (c.lead_assigned) {
      const std::string id = add_profile(e, lead, "lider");
      assign(e, "lider", id);
      if (c.lead_became_assistant) {
        auto r = e.cloud.call("PUT", "/api/model-profiles/" + id,
                              json{{"label", "lider"},
                                   {"wire_format", "openai-compatible"},
                                   {"base_url", lead.openai_url()},
                                   {"model", "lider"},
                                   {"is_local_assistant", true}},
                              e.token);
        ASSERT_EQ(r.status, 200) << r.body;
      }
    }
    if (c.critic_assigned) assign(e, "critico", add_profile(e, critic, "critico"));
    // A reinforcement scale with no reinforcement assigned adds no one.
    e.cloud.call("PUT", "/api/team/manual-override", json{{"value", "reforco"}}, e.token);
    ScriptedModelServer& works = c.lead_assigned && !c.lead_became_assistant ? lead : active;
    ScriptedModelServer& audits = c.critic_assigned ? critic : works;
    works.push(call("task_complete", complete_with_risk("alta")));
    audits.push(call("critic_verdict", verdict()));

    run_audited(e);

    const std::size_t calls = &works == &audits ? 2u : 1u;
    ASSERT_EQ(works.requests().size(), calls) << c.name;
    EXPECT_FALSE(offers_tool(works.requests()[0], "consultar_reforco")) << c.name;
    EXPECT_EQ(audits.requests().size(), calls) << c.name;
    EXPECT_NE(audits.requests().back().dump().find("crítico independente"), std::string::npos)
        << c.name;
    for (ScriptedModelServer* idle : {&active, &lead, &critic}) {
      if (idle != &works && idle != &audits) {
        EXPECT_TRUE(idle->requests().empty()) << c.name;
      }
    }
  }
}

TEST(TeamRuns, ARoleOnADeletedProfileFailsTheRunWithAClearText) {
  for (const std::string role : {"lider", "critico"}) {
    ScriptedModelServer model;
    Engine e(model, nullptr, Active::stored);
    activate(e, add_profile(e, model, "ativo"));
    const std::string gone = add_profile(e, model, "removido");
    assign(e, role, gone);
    ASSERT_EQ(e.cloud.call("DELETE", "/api/model-profiles/" + gone, std::nullopt, e.token).status,
              200);
    std::string id = e.start("Liste a pasta");
    ASSERT_EQ(e.wait(id, "error"), "error") << role;
    const std::string text = e.stop_record(id).value("text", "");
    const std::string label = role == "lider" ? "\"Líder\"" : "\"Crítico independente\"";
    EXPECT_NE(text.find("O papel " + label), std::string::npos) << text;
    EXPECT_NE(text.find("não existe mais"), std::string::npos) << text;
    EXPECT_TRUE(model.requests().empty()) << role;
  }
}

TEST(TeamRuns, PackageModeKeepsItsOwnModelForEveryRole) {
  ScriptedModelServer service(
      {call("task_complete", complete_with_risk("media")), call("critic_verdict", verdict())});
  ScriptedModelServer own;
  Engine e(service, package(service, 1000, 0), Active::none);
  const std::string mine = add_profile(e, own, "proprio");
  for (const char* role : {"lider", "critico", "reforco"}) assign(e, role, mine);
  e.cloud.call("PUT", "/api/team/manual-override", json{{"value", "reforco"}}, e.token);
  run_audited(e);
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_FALSE(offers_tool(service.requests()[0], "consultar_reforco"));
  EXPECT_TRUE(own.requests().empty());
}

// ---- vision routing ----------------------------------------------------------

const std::string kImage = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');
const std::string kImageB64Start = "iVBORw0KGgo";  // Base64 of the PNG signature

// Which wire format carried the image in a request, or empty when none did.
std::string image_carrier(const json& body) {
  if (body.dump().find(kImageB64Start) == std::string::npos) return {};
  for (const auto& m : body.value("messages", json::array())) {
    if (m.contains("images")) return "ollama";
    if (m.contains("content") && m["content"].is_array()) {
      for (const auto& part : m["content"]) {
        if (part.value("type", "") == "image") return "anthropic";
        if (part.value("type", "") == "image_url") return "openai-compatible";
      }
    }
  }
  return "other";
}

TEST(VisionRouting, ImagesGoOnlyWhereTheRoutingSendsThem) {
  struct Case {
    std::string mode;
    std::string choice;  // the answer in "ask" mode
    std::string carrier;
    std::string marker;
    bool vision_role = false;  // the team's vision role has an openai-compatible profile
  };
  const std::vector<Case> cases{
      {"local", "", "ollama", "[Imagem lida nesta máquina]"},
      {"cloud", "", "anthropic", "[Imagem lida na nuvem]"},
      {"ask", "Enviar para a nuvem", "anthropic", "[Imagem lida na nuvem]"},
      {"ask", "Ler nesta máquina", "ollama", "[Imagem lida nesta máquina]"},
      // The vision role reads what goes to the cloud; local stays local.
      {"cloud", "", "openai-compatible", "[Imagem lida na nuvem]", true},
      {"local", "", "ollama", "[Imagem lida nesta máquina]", true},
  };
  for (const auto& c : cases) {
    ScriptedModelServer model({call("file_read", json{{"path", "foto.png"}}),
                               say("Um gato laranja."), call("task_complete", complete())});
    Engine e(model, nullptr, Active::scripted);
    test::write_file(e.folder.path / "foto.png", kImage);
    auto created = e.cloud.call("POST", "/api/model-profiles",
                                json{{"label", "Visão na nuvem"},
                                     {"wire_format", "anthropic"},
                                     {"base_url", model.anthropic_url()},
                                     {"model", "visao-nuvem"},
                                     {"api_key", "k"},
                                     {"supports_vision", true}},
                                e.token);
    ASSERT_EQ(created.status, 200);
    if (c.vision_role) assign(e, "visao", add_profile(e, model, "visao"));
    ASSERT_EQ(e.cloud
                  .call("PUT", "/api/vision-routing",
                        json{{"mode", c.mode}, {"cloud_profile_id", created.j["id"]}}, e.token)
                  .status,
              200);
    ASSERT_EQ(
        e.cloud
            .call("PUT", "/api/vision-routing/local",
                  json{{"local_model", "visao-local"}, {"local_base_url", model.ollama_url()}},
                  e.token)
            .status,
        200);
    std::string id = e.start("Descreva a foto");
    if (c.mode == "ask") {
      json q = e.pending_question();
      ASSERT_TRUE(q.is_object());
      EXPECT_EQ(q["tool_name"], "__vision_routing__");
      e.answer(q, c.choice);
    }
    ASSERT_EQ(e.wait(id, "done"), "done") << c.mode;
    auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u) << c.mode;
    std::vector<std::string> carriers;
    for (const auto& r : requests) {
      if (auto k = image_carrier(r); !k.empty()) carriers.push_back(k);
    }
    EXPECT_EQ(carriers, std::vector<std::string>{c.carrier}) << c.mode << " " << c.choice;
    // The task's model reads the description, never the image.
    const std::string seen = requests[2].dump();
    EXPECT_NE(seen.find(c.marker), std::string::npos) << c.mode;
    EXPECT_NE(seen.find("Um gato laranja."), std::string::npos);
  }
}

// ---- transcription --------------------------------------------------------------

// The recording goes to the profile of the team's "transcricao" role, and
// to nobody when the role has none.
TEST(Transcription, TheTeamsTranscriptionRoleHearsTheRecording) {
  for (const bool staffed : {true, false}) {
    SCOPED_TRACE(staffed ? "staffed" : "no role");
    engine::testing::TranscriptionServer endpoint;
    endpoint.say({{0, 5, "Decidimos lançar em março."}});
    ScriptedModelServer model({call("audio_transcribe", json{{"path", "reuniao.wav"}}),
                               call("task_complete", complete())});
    Engine e(model, nullptr, Active::scripted);
    test::write_file(e.folder.path / "reuniao.wav", engine::testing::wav_tone(0.5));
    if (staffed) {
      const engine::ModelProfile p = endpoint.profile();
      auto r = e.cloud.call("POST", "/api/model-profiles",
                            json{{"label", "Transcrição"},
                                 {"wire_format", "openai-compatible"},
                                 {"base_url", p.base_url},
                                 {"model", p.model},
                                 {"api_key", p.api_key}},
                            e.token);
      ASSERT_EQ(r.status, 200) << r.body;
      assign(e, "transcricao", r.j["id"]);
    }
    ASSERT_EQ(e.wait(e.start("Transcreva a reunião"), "done"), "done");
    EXPECT_EQ(endpoint.uploads().size(), staffed ? 1u : 0u);
    const std::string told = model.requests().at(1).dump();
    if (staffed) {
      EXPECT_NE(told.find("[00:00–00:05] Decidimos lançar em março."), std::string::npos) << told;
    } else {
      EXPECT_NE(told.find("nenhum perfil de modelo transcreve áudio"), std::string::npos) << told;
    }
  }
}

// ---- PDF pages -----------------------------------------------------------------

// A PDF written by hand: each page either shows a line of text or only a
// small grey picture, as a scanner leaves it.
std::string pdf_of(const std::vector<std::string>& page_texts) {
  auto stream = [](const std::string& dict, const std::string& body) {
    return "<< " + dict + " /Length " + std::to_string(body.size()) + " >>\nstream\n" + body +
           "\nendstream";
  };
  const int n = static_cast<int>(page_texts.size());
  // 1 catalogue, 2 page tree, 3 font, 4 picture, then a page and its content per page.
  std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                   stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                          "/ColorSpace /DeviceGray /BitsPerComponent 8",
                                          std::string("\x10\x80\xf0\x40", 4))};
  std::string kids;
  for (int p = 0; p < n; ++p) {
    const int page = 5 + 2 * p;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Resources << /Font "
        "<< /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> /Contents " +
        std::to_string(page + 1) + " 0 R >>");
    const std::string& t = page_texts[static_cast<std::size_t>(p)];
    objects.push_back(stream("", t.empty() ? "q 200 0 0 300 50 50 cm /Im1 Do Q"
                                           : "BT /F1 10 Tf 20 360 Td (" + t + ") Tj ET"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t k = 0; k < objects.size(); ++k) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t o : offsets) {
    std::string number = std::to_string(o);
    pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Sets the account's vision routing; without `cloud_profile` the chosen
// cloud profile is deleted afterwards, as a user may do.
void route_vision(Engine& e, ScriptedModelServer& model, const std::string& mode,
                  bool cloud_profile) {
  auto created = e.cloud.call("POST", "/api/model-profiles",
                              json{{"label", "Visão na nuvem"},
                                   {"wire_format", "anthropic"},
                                   {"base_url", model.anthropic_url()},
                                   {"model", "visao-nuvem"},
                                   {"api_key", "k"},
                                   {"supports_vision", true}},
                              e.token);
  ASSERT_EQ(created.status, 200);
  const std::string id = created.j["id"];
  ASSERT_EQ(e.cloud
                .call("PUT", "/api/vision-routing", json{{"mode", mode}, {"cloud_profile_id", id}},
                      e.token)
                .status,
            200);
  ASSERT_EQ(e.cloud
                .call("PUT", "/api/vision-routing/local",
                      json{{"local_model", "visao-local"}, {"local_base_url", model.ollama_url()}},
                      e.token)
                .status,
            200);
  if (!cloud_profile) e.cloud.call("DELETE", "/api/model-profiles/" + id, std::nullopt, e.token);
}

TEST(PdfPages, ScannedPagesGoAsPicturesOnlyWhereTheRoutingAllows) {
  struct Case {
    std::string mode;
    std::string choice;  // the answer in "ask" mode
    bool cloud_profile;
    std::string carrier;  // the wire format that carried the page's picture; empty: none left
  };
  const std::vector<Case> cases{
      {"local", "", true, "ollama"},
      {"cloud", "", true, "anthropic"},
      {"ask", "Enviar para a nuvem", true, "anthropic"},
      {"ask", "Ler nesta máquina", true, "ollama"},
      {"cloud", "", false, ""},
      {"ask", "Enviar para a nuvem", false, ""},
  };
  for (const auto& c : cases) {
    const std::string name = c.mode + " " + c.choice + (c.cloud_profile ? "" : " sem perfil");
    ScriptedModelServer model({call("file_read", json{{"path", "relatorio.pdf"}})});
    if (!c.carrier.empty()) model.push(say("Nota fiscal 987 de Maria."));
    model.push(call("task_complete", complete()));
    Engine e(model, nullptr, Active::scripted);
    test::write_file(e.folder.path / "relatorio.pdf",
                     pdf_of({"Relatorio de vendas: total de 1234 reais", ""}));
    route_vision(e, model, c.mode, c.cloud_profile);
    std::string id = e.start("Resuma o relatório");
    if (c.mode == "ask") {
      json q = e.pending_question();
      ASSERT_TRUE(q.is_object()) << name;
      EXPECT_EQ(q["tool_name"], "__vision_routing__");
      e.answer(q, c.choice);
    }
    ASSERT_EQ(e.wait(id, "done"), "done") << name;
    auto requests = model.requests();
    ASSERT_EQ(requests.size(), c.carrier.empty() ? 2u : 3u) << name;
    std::vector<std::string> carriers;
    for (const auto& r : requests) {
      if (auto k = image_carrier(r); !k.empty()) carriers.push_back(k);
    }
    EXPECT_EQ(carriers,
              c.carrier.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.carrier})
        << name;
    // The task's model reads page 1's text and page 2 as the vision model read it.
    const std::string seen = requests.back().dump();
    EXPECT_NE(seen.find("Relatorio de vendas: total de 1234 reais"), std::string::npos) << name;
    if (c.carrier.empty()) {
      EXPECT_NE(seen.find("Nota: a(s) página(s) 2 parece(m) escaneada(s)"), std::string::npos)
          << name;
      EXPECT_NE(seen.find("nenhum perfil de nuvem com visão"), std::string::npos) << name;
    } else {
      EXPECT_NE(seen.find("Nota fiscal 987 de Maria."), std::string::npos) << name;
      EXPECT_EQ(seen.find("Nota: a(s)"), std::string::npos) << name;
    }
  }
}

TEST(PdfPages, OneReadPicturesAtMostTwentyPagesAndABrokenPdfIsToldPlainly) {
  ScriptedModelServer model({call("file_read", json{{"path", "digitalizado.pdf"}})});
  for (int p = 0; p < 20; ++p) model.push(say("Página lida."));
  model.push(call("file_read", json{{"path", "digitalizado.pdf"}, {"pagina", 21}}));
  for (int p = 0; p < 2; ++p) model.push(say("Página lida."));
  model.push(call("file_read", json{{"path", "quebrado.pdf"}}));
  model.push(call("task_complete", complete()));
  Engine e(model, nullptr, Active::scripted);
  test::write_file(e.folder.path / "digitalizado.pdf", pdf_of(std::vector<std::string>(22)));
  test::write_file(e.folder.path / "quebrado.pdf", "%PDF-1.4\nisto não é um PDF de verdade");
  route_vision(e, model, "local", true);
  std::string id = e.start("Leia os documentos");
  ASSERT_EQ(e.wait(id, "done"), "done");
  auto requests = model.requests();
  ASSERT_EQ(requests.size(), 26u);
  int pictures = 0;
  for (const auto& r : requests) pictures += image_carrier(r) == "ollama" ? 1 : 0;
  EXPECT_EQ(pictures, 22);
  const std::string first_read = requests[21]["messages"].back().dump();
  EXPECT_NE(first_read.find("Limite de 20 páginas escaneadas por leitura atingido; leia de novo "
                            "com pagina 21"),
            std::string::npos);
  const std::string second_read = requests[24]["messages"].back().dump();
  EXPECT_NE(second_read.find("Página 22 (imagem lida nesta máquina)"), std::string::npos);
  EXPECT_EQ(second_read.find("Limite de 20"), std::string::npos);
  EXPECT_NE(requests[25].dump().find("o PDF quebrado.pdf não pôde ser aberto"), std::string::npos);
}

// ---- set-up assistant --------------------------------------------------------

TEST(AssistantModel, ConfigurarSavesAndActivatesOnlyATestedProfile) {
  ScriptedModelServer model(
      {say("ok"), ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave recusada"}})"}});
  Engine e(model, nullptr, Active::none);
  json body{{"wire_format", "openai-compatible"},
            {"base_url", model.openai_url()},
            {"model", "modelo-rapido"},
            {"api_key", "sk-teste-123"},
            {"label", "Meu provedor"}};
  auto ok = e.cloud.call("POST", "/api/assistant/configurar", body, e.token);
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.j["ok"], true);
  EXPECT_EQ(ok.j["label"], "Meu provedor");
  auto profiles = e.cloud.call("GET", "/api/model-profiles", std::nullopt, e.token).j;
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0]["has_api_key"], true);
  EXPECT_EQ(e.cloud.call("GET", "/api/status", std::nullopt, e.token).j["active_backend"],
            profiles[0]["id"]);

  body["label"] = "Recusado";
  auto refused = e.cloud.call("POST", "/api/assistant/configurar", body, e.token);
  ASSERT_EQ(refused.status, 200);
  EXPECT_EQ(refused.j["ok"], false);
  EXPECT_FALSE(refused.j["teste"]["error"].get<std::string>().empty());
  EXPECT_EQ(e.cloud.call("GET", "/api/model-profiles", std::nullopt, e.token).j.size(), 1u);

  const std::vector<json> bad{
      json{{"wire_format", "grpc"}, {"base_url", model.openai_url()}, {"model", "m"}},
      json{{"wire_format", "ollama"}, {"base_url", "ftp://x"}, {"model", "m"}},
      json{{"wire_format", "ollama"}, {"base_url", model.ollama_url()}},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(e.cloud.call("POST", "/api/assistant/configurar", b, e.token).status, 400)
        << b.dump();
  }
  EXPECT_EQ(model.requests().size(), 2u);  // only the two tests reached the provider
}

TEST(AssistantModel, MessagesAreAnsweredByTheInstalledLocalModelOnly) {
  ScriptedModelServer model({say("Abra Configurações e cole a chave no perfil.")});
  std::string ollama = model.ollama_url();
  Engine e(
      model, [&](Config& c) { c.assistente.base_url = ollama; }, Active::none);
  auto before =
      e.cloud.call("POST", "/api/assistant/message", json{{"text", "Como configuro?"}}, e.token);
  ASSERT_EQ(before.status, 200);
  EXPECT_FALSE(before.j.contains("reply"));
  EXPECT_NE(before.j["error"].get<std::string>().find("não está instalado"), std::string::npos);
  EXPECT_TRUE(model.requests().empty());

  std::filesystem::create_directories(e.cloud.data_dir() / "assistente");
  test::write_file(e.cloud.data_dir() / "assistente" / "assistente-local.gguf", "modelo");
  auto after =
      e.cloud.call("POST", "/api/assistant/message", json{{"text", "Como configuro?"}}, e.token);
  EXPECT_EQ(after.j["reply"], "Abra Configurações e cole a chave no perfil.");
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_EQ(model.requests()[0]["model"], "zavo-assistente");

  for (const auto& b : {json::object(), json{{"text", "   "}}}) {
    EXPECT_EQ(e.cloud.call("POST", "/api/assistant/message", b, e.token).status, 400) << b.dump();
  }
}

}  // namespace
}  // namespace zavo::cloud
