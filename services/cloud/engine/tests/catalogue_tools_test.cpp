// The catalogue the model reads (the toolbox's own file) and the vision
// reading of a PDF page's figures.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "tools/module_catalogue.hpp"
#include "tools/registry.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::engine::detail {
namespace {

using testing::MemoryHost;
using testing::say;
using testing::ScriptedModelServer;

// Fixture that executes one tool by name, with no agent loop around it. The in-memory host stands
// in for the user's side, and the factory in ctx builds a provider from whatever profile a tool
// hands it, so a test can point env.settings at scripted servers.
class Tools : public ::testing::Test {
 protected:
  Tools() : env(host.env(ModelProfile{})), scope(host.root(), {}) {}

  // The registry is rebuilt on each call, so a test may flip host.commands between two runs and
  // see the tool list change.
  ToolOutcome run(const std::string& name, json args) {
    return task_registry({.commands = host.commands})
        .execute(ctx, ToolCall{"1", name, std::move(args)});
  }

  // Declaration order matters: env and scope are initialised from host, and ctx from env and
  // scope, so each must come after what it uses.
  MemoryHost host;
  RunEnv env;
  ScopeGuard scope;
  ToolContext ctx{env, scope, [](const ModelProfile& p) { return make_provider(p); }};
};

TEST_F(Tools, TheCatalogueIsTheToolboxsOwnWithEachModulesToolsThatTheRunHas) {
  const json modules = json::parse(module_catalogue_json());
  // Adding or removing a module means updating this count.
  ASSERT_EQ(modules.size(), 11u);
  ToolOutcome all = run("catalogo", json::object());
  ASSERT_EQ(all.status, "done") << all.result;
  for (const auto& m : modules) {
    // Heading, line break and description are searched as one string, so the layout is checked
    // along with the words.
    EXPECT_NE(
        all.result.find("## " + m["id"].get<std::string>() + " — " + m["title"].get<std::string>() +
                        "\n" + m["description"].get<std::string>()),
        std::string::npos)
        << m["id"];
    for (const auto& t : m["templates"]) {
      EXPECT_NE(all.result.find("- " + t["label"].get<std::string>() + ": \"" +
                                t["text"].get<std::string>() + "\""),
                std::string::npos)
          << t["label"];
    }
  }
  // the general module combines every tool; a tool not built yet is left out
  EXPECT_NE(all.result.find("## general — Módulo Geral"), std::string::npos);
  EXPECT_NE(all.result.find("Ferramentas: todas as desta execução"), std::string::npos);

  struct Case {
    const char* module;
    bool commands;
    const char* tools;
  };
  // Each expected line starts at the label and ends at the line break, so an extra, missing or
  // reordered tool fails. Without commands, the code module loses run_tests, list_packages,
  // install_packages and shell_execute but keeps command_output_read.
  const std::vector<Case> cases{
      {"forms", true,
       "Ferramentas: docx_list_placeholders, doc_read, docx_fill_template, artifact_validate\n"},
      {"pdf", true,
       "Ferramentas: doc_read, file_read, pdf_vision_describe, pdf_export_txt, "
       "docx_generate\n"},
      {"code", true,
       "Ferramentas: file_read, file_write, file_edit, run_tests, list_packages, "
       "install_packages, command_output_read, shell_execute\n"},
      // where the user's side runs no commands, neither are they listed
      {"code", false, "Ferramentas: file_read, file_write, file_edit, command_output_read\n"},
  };
  for (const auto& c : cases) {
    host.commands = c.commands;
    ToolOutcome one = run("catalogo", {{"modulo", c.module}});
    ASSERT_EQ(one.status, "done") << one.result;
    // rfind with position 0 is a starts-with test: the answer must open with the heading, and a
    // second module would show up as a heading after a line break.
    EXPECT_EQ(one.result.rfind(std::string("## ") + c.module + " — ", 0), 0u) << one.result;
    EXPECT_EQ(one.result.find("\n## "), std::string::npos) << "only one module";
    EXPECT_NE(one.result.find(c.tools), std::string::npos) << c.module << "\n" << one.result;
  }
  ToolOutcome none = run("catalogo", {{"modulo", "astrologia"}});
  EXPECT_EQ(none.status, "error");
  EXPECT_NE(none.result.find("não há módulo \"astrologia\""), std::string::npos);
}

// A file that cannot be opened yields an empty string with no failure here; the test using it
// fails later instead.
std::string corpus(const std::string& name) {
  std::ifstream in(std::string(ZAVO_DOCUMENT_CORPUS) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST_F(Tools, APdfPagesFiguresGoAsAPictureToTheVisionModelTheRoutingAllows) {
  ScriptedModelServer here({say("Um diagrama unifilar com dois disjuntores.")});
  ScriptedModelServer cloud({say("não devia ser chamado")});
  // The mode asks for the cloud, yet the user's answer below picks this machine, so the reading
  // must come from the local server.
  env.settings.vision.mode = "cloud";
  env.settings.vision.local = here.profile("ollama");
  env.settings.vision.cloud = cloud.profile("anthropic");
  host.protected_root = true;
  host.answer = [](const Question&) { return std::string("Ler nesta máquina"); };
  host.put("docs/escaneado.pdf", corpus("escaneado.pdf"));
  ToolOutcome out = run("pdf_vision_describe",
                        {{"path", "docs/escaneado.pdf"}, {"pagina", 1}, {"foco", "disjuntores"}});
  ASSERT_EQ(out.status, "done") << out.result;
  EXPECT_EQ(out.result,
            "[PDF docs/escaneado.pdf, página 1, imagem lida nesta máquina]\n"
            "Um diagrama unifilar com dois disjuntores.");
  EXPECT_EQ(out.verb_human, "Analisando PDF docs/escaneado.pdf, página 1");
  // a protected folder's picture reaches the cloud only with the user's word
  ASSERT_EQ(host.questions().size(), 1u);
  EXPECT_EQ(host.questions()[0].tool_name, "__vision_protecao__");
  EXPECT_TRUE(cloud.requests().empty());
  ASSERT_EQ(here.requests().size(), 1u);
  // The first message carries the prompt text in content and the pictures in a separate images
  // array.
  const json msg = here.requests()[0]["messages"][0];
  EXPECT_NE(msg["content"].get<std::string>().find("Atenção especial a: disjuntores"),
            std::string::npos);
  ASSERT_EQ(msg["images"].size(), 1u);
  // Comparing the opening characters of the encoded picture is enough to tell its format without
  // decoding it.
  EXPECT_EQ(msg["images"][0].get<std::string>().rfind("iVBORw0KGgo", 0), 0u) << "a PNG";

  struct Bad {
    json args;
    const char* told;
  };
  // This file exists, so its refusal below is about the type and not about a missing path.
  host.put("docs/nota.txt", "texto");
  for (const auto& b : std::vector<Bad>{
           {{{"path", "docs/escaneado.pdf"}, {"pagina", 9}}, "tem 1 página(s); peça de 1 a 1"},
           {{{"path", "docs/escaneado.pdf"}}, "informe pagina"},
           {{{"path", "docs/nota.txt"}, {"pagina", 1}}, "não é um PDF"},
           {{{"path", "docs/falta.pdf"}, {"pagina", 1}}, "arquivo não encontrado"}}) {
    ToolOutcome bad = run("pdf_vision_describe", b.args);
    EXPECT_EQ(bad.status, "error") << b.args;
    EXPECT_NE(bad.result.find(b.told), std::string::npos) << bad.result;
  }
  // Still the one request from the good call: refused arguments stop before the model is asked.
  EXPECT_EQ(here.requests().size(), 1u);
}

// The module only adds guidance: the general module, like any other, is
// offered every tool of a task's run.
TEST(ModuleTools, EveryModuleIsOfferedTheWholeTaskList) {
  // Names go into sets because the comparison is about which tools are offered, not their order.
  std::set<std::string> whole;
  const ToolRegistry task = task_registry({.commands = true});
  for (const auto& t : task.tools()) whole.insert(t.spec.name);
  for (const char* guidance :
       {"Módulo escolhido pelo usuário: general.", "Módulo escolhido pelo usuário: pdf.", ""}) {
    // A single scripted reply is enough because it calls task_complete, which ends the run after
    // the first request.
    ScriptedModelServer server({testing::call(
        "task_complete",
        {{"summary", "ok"}, {"criticidade", "baixa"}, {"criticidade_motivo", "nada"}})});
    MemoryHost host;
    RunEnv env = host.env(server.profile());
    env.settings.module_guidance = guidance;
    ASSERT_EQ(Agent().run(env).status, "done");
    const auto requests = server.requests();
    std::set<std::string> offered;
    for (const auto& t : requests.at(0)["tools"]) {
      offered.insert(t["function"]["name"].get<std::string>());
    }
    EXPECT_EQ(offered, whole) << guidance;
  }
  // Equal sets could both lack a tool, so a few names are pinned separately.
  EXPECT_TRUE(whole.count("catalogo") && whole.count("delegate_subagent") &&
              whole.count("shell_execute") && whole.count("docx_fill_template"));
}

}  // namespace
}  // namespace zavo::engine::detail
