// The tools as the registry holds them: every tool complete, and each kind of
// run offered exactly its own list.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tools/registry.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::engine::detail {
namespace {

// A set makes the comparisons independent of the registry's order. It also hides a name registered
// twice, which is why the test over every_tool checks for repeats itself.
std::set<std::string> names(const ToolRegistry& r) {
  std::set<std::string> out;
  for (const auto& t : r.tools()) out.insert(t.spec.name);
  return out;
}

// The table and the registry are held to a one-to-one match: the sizes are equal, no registered
// name repeats, and each registered name is found in the table. Adding, removing or renaming a
// tool therefore needs a change to this table as well.
TEST(ToolRegistry, EveryToolHasALabelAKindASchemaAndAFunction) {
  // What is pinned for each tool besides its name. The read_only flag is left out because the loop
  // derives it from the kind.
  struct Expected {
    std::string label;
    ToolKind kind;
    bool waits_for_user;
  };
  // The activity's texts, and which calls show the turn before they block.
  const std::map<std::string, Expected> expected{
      {"dir_list", {"listando pasta", ToolKind::reading, false}},
      {"file_read", {"lendo arquivo", ToolKind::reading, false}},
      {"text_search", {"buscando texto", ToolKind::reading, false}},
      {"doc_read", {"lendo documento", ToolKind::reading, false}},
      {"doc_compare", {"comparando documentos", ToolKind::reading, false}},
      {"file_write", {"escrevendo arquivo", ToolKind::changing, true}},
      {"file_edit", {"editando arquivo", ToolKind::changing, true}},
      {"file_delete", {"apagando arquivo", ToolKind::changing, true}},
      {"file_move", {"movendo arquivo", ToolKind::changing, true}},
      {"file_rename", {"renomeando arquivo", ToolKind::changing, true}},
      {"docx_generate", {"gerando documento", ToolKind::changing, true}},
      {"docx_fill_template", {"preenchendo documento", ToolKind::changing, true}},
      {"docx_list_placeholders", {"lendo modelo de documento", ToolKind::reading, false}},
      {"xlsx_generate", {"gerando planilha", ToolKind::changing, true}},
      {"pdf_export_txt", {"exportando PDF", ToolKind::changing, true}},
      {"artifact_validate", {"validando o arquivo gerado", ToolKind::reading, false}},
      {"shell_execute", {"executando comando", ToolKind::terminal, true}},
      {"photos_info", {"lendo os dados das fotos", ToolKind::reading, false}},
      {"photos_rename", {"renomeando fotos", ToolKind::changing, true}},
      {"photo_edit", {"editando foto", ToolKind::changing, true}},
      {"audio_transcribe", {"transcrevendo áudio", ToolKind::reading, false}},
      {"chart_generate_analytical", {"gerando gráfico", ToolKind::changing, true}},
      {"chart_classify_profile", {"analisando gráfico", ToolKind::reading, false}},
      {"chart_detect_axis_box", {"analisando gráfico", ToolKind::reading, false}},
      {"chart_extract_series", {"lendo dados do gráfico", ToolKind::changing, true}},
      {"chart_trace_from_seeds", {"traçando gráfico", ToolKind::changing, true}},
      {"run_tests", {"rodando os testes", ToolKind::terminal, true}},
      {"list_packages", {"conferindo os pacotes instalados", ToolKind::terminal, false}},
      {"install_packages", {"instalando pacotes", ToolKind::terminal, true}},
      {"command_output_read", {"lendo a saída do comando", ToolKind::reading, false}},
      {"sheets_compare", {"comparando planilhas", ToolKind::reading, false}},
      {"sheets_check", {"conferindo a planilha", ToolKind::reading, false}},
      {"sheets_normalize", {"normalizando planilha", ToolKind::changing, true}},
      {"dashboard_generate", {"gerando dashboard", ToolKind::changing, true}},
      {"ask_user", {"perguntando", ToolKind::dialogue, true}},
      {"propose_plan", {"propondo um plano", ToolKind::dialogue, true}},
      {"request_scope_expansion", {"pedindo acesso a mais pastas", ToolKind::dialogue, true}},
      {"task_complete", {"concluindo a tarefa", ToolKind::ending, false}},
      {"critic_verdict", {"avaliando o resultado", ToolKind::ending, false}},
      {"consultar_reforco", {"consultando o reforço", ToolKind::second_opinion, false}},
      {"pdf_vision_describe", {"analisando PDF", ToolKind::reading, false}},
      {"catalogo", {"consultando o catálogo", ToolKind::reading, false}},
      // the step's changes wait for the user like the lead's
      {"delegate_subagent", {"delegando uma etapa", ToolKind::changing, true}},
  };
  const auto& all = every_tool().tools();
  // The loop below walks the registry only, so a table entry with no tool behind it would go
  // unnoticed there. This count, together with the check for repeats, is what catches it. It does
  // not stop the test, so the loop can still name the tool that differs.
  EXPECT_EQ(all.size(), expected.size());
  std::set<std::string> seen;
  for (const auto& t : all) {
    const std::string& name = t.spec.name;
    // insert gives false in its second member when the name is already in the set, which is how a
    // repeat shows.
    EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    auto it = expected.find(name);
    // This one is an ASSERT because the iterator is dereferenced right after it; going on with
    // end() would be undefined behaviour.
    ASSERT_NE(it, expected.end()) << "a tool without an expected label: " << name;
    EXPECT_EQ(t.label, it->second.label) << name;
    // The label can be reached in two ways, through the tool's own entry and through a lookup by
    // name, and both must give the same text.
    EXPECT_EQ(tool_label(name), it->second.label) << name;
    EXPECT_EQ(t.kind, it->second.kind) << name;
    EXPECT_EQ(t.waits_for_user, it->second.waits_for_user) << name;
    // Only what changes the folder or runs a command is not read-only.
    const bool changes = t.kind == ToolKind::changing || t.kind == ToolKind::terminal;
    // Reading, dialogue, ending and second_opinion tools must all be read-only. The flag is
    // separate from waits_for_user: list_packages is a terminal tool, so it is not read-only, yet
    // it does not wait for the user.
    EXPECT_EQ(t.read_only, !changes) << name;
    EXPECT_FALSE(t.spec.description.empty()) << name;
    // value falls back to an empty string when the schema has no "type", so that case is reported
    // as a mismatch under the tool's name instead of throwing.
    EXPECT_EQ(t.spec.parameters.value("type", ""), "object") << name;
    EXPECT_TRUE(t.spec.parameters.contains("properties")) << name;
    EXPECT_TRUE(static_cast<bool>(t.run)) << name;
  }
  // A name that no tool has still gets a text to show, the generic one.
  EXPECT_EQ(tool_label("ferramenta_inexistente"), "processando");
}

// The expected sets are built up from the five reading tools, and each registry is compared for
// equality. A tool that turns up in a run where it does not belong fails the test just as an
// absent one does.
TEST(ToolRegistry, EachKindOfRunIsOfferedItsOwnList) {
  const std::set<std::string> reading{"dir_list", "file_read", "text_search", "doc_read",
                                      "doc_compare"};
  // The command tools and consultar_reforco stay out of this set, so it is exactly what a task
  // gets with both options off. The cases below add them where the options are on.
  std::set<std::string> task = reading;
  for (const char* n : {"file_write",
                        "file_edit",
                        "file_delete",
                        "file_move",
                        "file_rename",
                        "photos_info",
                        "photos_rename",
                        "photo_edit",
                        "ask_user",
                        "propose_plan",
                        "request_scope_expansion",
                        "task_complete",
                        "docx_generate",
                        "docx_fill_template",
                        "docx_list_placeholders",
                        "xlsx_generate",
                        "pdf_export_txt",
                        "artifact_validate",
                        "pdf_vision_describe",
                        "catalogo",
                        "delegate_subagent",
                        "audio_transcribe",
                        "sheets_compare",
                        "sheets_check",
                        "sheets_normalize",
                        "dashboard_generate",
                        "chart_generate_analytical",
                        "chart_classify_profile",
                        "chart_detect_axis_box",
                        "chart_extract_series",
                        "chart_trace_from_seeds"}) {
    task.insert(n);
  }
  // A delegated step reads and changes files, and nothing more: no
  // questions, commands, second opinion, completion nor delegation.
  std::set<std::string> step = reading;
  // These fifteen names and the five reading ones make twenty. The chart, sheets, audio and
  // dashboard tools and catalogo belong to the task's list but not to a step's.
  for (const char* n : {"file_write", "file_edit", "file_delete", "file_move", "file_rename",
                        "photos_info", "photos_rename", "photo_edit", "docx_generate",
                        "docx_fill_template", "docx_list_placeholders", "xlsx_generate",
                        "pdf_export_txt", "artifact_validate", "pdf_vision_describe"}) {
    step.insert(n);
  }
  // The set is taken by value, so the base sets stay as they are and calls can be nested, as the
  // reinforcement case does to add consultar_reforco on top of the commands.
  auto with = [](std::set<std::string> s, std::initializer_list<const char*> more) {
    for (const char* n : more) s.insert(n);
    return s;
  };
  // What runs on the user's machine: the terminal and the programmer's tools.
  const std::initializer_list<const char*> commands{"shell_execute", "run_tests", "list_packages",
                                                    "install_packages", "command_output_read"};
  // Pairs a registry, built with the options under test, with the full set of names it should
  // offer. The run text only labels a failed comparison.
  struct Case {
    const char* run;
    ToolRegistry registry;
    std::set<std::string> offered;
  };
  // The same task appears with commands on and off, so the difference between the two rows is
  // exactly the five names in commands. Reinforcement adds one more name. The audit is the
  // analysis list plus critic_verdict.
  const std::vector<Case> cases{
      {"task", task_registry({.reinforcement = false, .commands = true}), with(task, commands)},
      {"task, commands cannot run", task_registry({.reinforcement = false, .commands = false}),
       task},
      {"task with reinforcement", task_registry({.reinforcement = true, .commands = true}),
       with(with(task, commands), {"consultar_reforco"})},
      {"delegated step", step_registry(), step},
      {"audit", audit_registry(), with(reading, {"critic_verdict"})},
      {"analysis", analysis_registry(), reading},
  };
  for (const auto& c : cases) {
    // The names are checked through tools() here and through specs() below, since the two are
    // separate ways out of the registry and must not drift apart.
    EXPECT_EQ(names(c.registry), c.offered) << c.run;
    std::set<std::string> specs;
    for (const auto& s : c.registry.specs()) specs.insert(s.name);
    EXPECT_EQ(specs, c.offered) << c.run;
  }
  // Nothing that changes anything reaches the critic or the analysis.
  for (const ToolRegistry& r : {audit_registry(), analysis_registry()}) {
    // This reads the flag on each tool and does not rely on the name lists above, so a tool added
    // to both the registry and the expected set would still fail here if it changes anything.
    // critic_verdict passes because its kind, ending, counts as read-only.
    for (const auto& t : r.tools()) EXPECT_TRUE(t.read_only) << t.spec.name;
  }
}

}  // namespace
}  // namespace zavo::engine::detail
