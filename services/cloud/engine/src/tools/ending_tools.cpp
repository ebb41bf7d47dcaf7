// Ending a run: the task's completion, and the critic's verdict. Both only
// report; the run's hooks act on them.
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Ends the run with a summary. Nothing is stored here: finish and completion on the outcome carry
// the result to whoever reads them.
ToolOutcome task_complete(ToolContext& /*ctx*/, const ToolCall& call) {
  const json& a = call.arguments;
  ToolOutcome out;
  const std::string summary = text_arg(a, "summary");
  std::string crit = opt_text(a, "criticidade");
  // An unknown risk level is dropped rather than refused, so a misspelt word does not keep the
  // task from ending: "urgente" is cleared and reaches completion as null, while "alta" passes
  // through.
  if (crit != "baixa" && crit != "media" && crit != "alta") crit.clear();
  out.result = "Tarefa encerrada.";
  out.verb_human = verb("task_complete", "");
  out.finish = true;
  out.completion = {{"summary", summary},
                    {"criticidade", crit.empty() ? json(nullptr) : json(crit)},
                    {"criticidade_motivo", opt_text(a, "criticidade_motivo")}};
  return out;
}

// Ends the critic's run. The arguments become the completion exactly as they came, so its fields
// are those the schema in verdict_tools asks for; a change there changes what readers of
// completion get.
ToolOutcome critic_verdict(ToolContext& /*ctx*/, const ToolCall& call) {
  ToolOutcome out;
  out.result = "Veredito registrado.";
  out.verb_human = verb("critic_verdict", "");
  out.finish = true;
  out.completion = call.arguments;
  return out;
}

}  // namespace

// Kept apart from verdict_tools, so a run can be given one way of ending without the other.
std::vector<Tool> completion_tools() {
  return {
      {.spec = {"task_complete", "Encerra a tarefa com um resumo do que foi feito.",
                schema({{"summary", str("Resumo em Markdown do que foi feito e verificado")},
                        {"criticidade", {{"type", "string"}, {"enum", {"baixa", "media", "alta"}}}},
                        {"criticidade_motivo", str("Por que esse risco")}},
                       {"summary", "criticidade"})},
       .label = "concluindo a tarefa",
       .kind = ToolKind::ending,
       .read_only = true,
       .waits_for_user = false,
       .run = task_complete},
  };
}

// The allowed verdicts stand only in this schema; critic_verdict does not check them again.
std::vector<Tool> verdict_tools() {
  return {
      {.spec = {"critic_verdict",
                "Registra o veredito da auditoria.",
                {{"type", "object"},
                 {"properties",
                  {{"verdict",
                    {{"type", "string"},
                     {"enum", {"aprovado", "aprovado_com_ressalvas", "reprovado"}}}},
                   {"justificativa", {{"type", "string"}}}}},
                 {"required", {"verdict", "justificativa"}}}},
       .label = "avaliando o resultado",
       .kind = ToolKind::ending,
       .read_only = true,
       .waits_for_user = false,
       .run = critic_verdict},
  };
}

}  // namespace zavo::engine::detail
