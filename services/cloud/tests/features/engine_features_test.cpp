// The agent engine inside the service with package mode and vision routing:
// runs charged from the provider's usage figures, the credit budget, and
// images read only where the routing allows.
#include <gtest/gtest.h>

#include <thread>

#include <sstream>

#include "engine_routes.hpp"
#include "engine_runner.hpp"
#include "features_engine.hpp"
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

json complete() {
  return {{"summary", "Feito."}, {"criticidade", "baixa"}, {"criticidade_motivo", "simples"}};
}

// One signed-in user with a work folder; the engine installed as the service
// installs it. Without `own_profile` the account has no profile of its own.
class Engine {
 public:
  Engine(ScriptedModelServer& model, const std::function<void(Config&)>& tweak, bool own_profile)
      : cloud(nullptr, tweak) {
    EngineSources sources;
    if (own_profile) {
      sources.profile = [&model](const std::string&) {
        return std::optional<engine::ModelProfile>(model.profile());
      };
    }
    install_engine_features(cloud.app(), sources, cloud.app().config().service_key);
    register_engine_routes(cloud.app().router(),
                           {cloud.app().accounts(), cloud.app().database(),
                            cloud.app().runtime().scopes(), cloud.app().runtime().files(),
                            cloud.app().config().service_key, sources.profile, sources.metering});
    cloud.app().runtime().set_runner(
        std::make_shared<EngineRunner>(cloud.app().runtime(), std::move(sources)));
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
  Engine e(model, package(model, 1000, 0), false);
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
    Engine e(model, package(model, 1000, 50), false);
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
  Engine e(model, package(model, 50, 0), false);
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
  Engine e(model, package(model, 1000, 0), false);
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
  Engine e(model, package(model, 0, 0), false);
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
  Engine e(model, nullptr, true);
  auto chunks = e.analyse("O que tem aqui?");
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back()["tipo"], "fim");
  EXPECT_EQ(chunks.back()["creditos"], 0);
  EXPECT_EQ(e.recent().size(), 0u);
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
  };
  const std::vector<Case> cases{
      {"local", "", "ollama", "[Imagem lida nesta máquina]"},
      {"cloud", "", "anthropic", "[Imagem lida na nuvem]"},
      {"ask", "Enviar para a nuvem", "anthropic", "[Imagem lida na nuvem]"},
      {"ask", "Ler nesta máquina", "ollama", "[Imagem lida nesta máquina]"},
  };
  for (const auto& c : cases) {
    ScriptedModelServer model({call("file_read", json{{"path", "foto.png"}}),
                               say("Um gato laranja."), call("task_complete", complete())});
    Engine e(model, nullptr, true);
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

// ---- set-up assistant --------------------------------------------------------

TEST(AssistantModel, ConfigurarSavesAndActivatesOnlyATestedProfile) {
  ScriptedModelServer model(
      {say("ok"), ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave recusada"}})"}});
  Engine e(model, nullptr, false);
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
    EXPECT_EQ(e.cloud.call("POST", "/api/assistant/configurar", b, e.token).status, 422)
        << b.dump();
  }
  EXPECT_EQ(model.requests().size(), 2u);  // only the two tests reached the provider
}

TEST(AssistantModel, MessagesAreAnsweredByTheInstalledLocalModelOnly) {
  ScriptedModelServer model({say("Abra Configurações e cole a chave no perfil.")});
  std::string ollama = model.ollama_url();
  Engine e(
      model, [&](Config& c) { c.assistente.base_url = ollama; }, false);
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
    EXPECT_EQ(e.cloud.call("POST", "/api/assistant/message", b, e.token).status, 422) << b.dump();
  }
}

}  // namespace
}  // namespace zavo::cloud
