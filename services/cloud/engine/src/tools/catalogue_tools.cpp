// `catalogo`: the module catalogue the user sees in the toolbox, for the
// model to decompose a request that spans modules (the general module) and
// to find which tools a kind of work leans on.

#include "tools/module_catalogue.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

ToolOutcome catalogo(ToolContext& ctx, const ToolCall& call) {
  const std::string module_id = opt_text(call.arguments, "modulo");
  // Only tools this run can call: the command tools need the user's side
  // to run commands.
  const bool commands = ctx.env.files.runs_commands();
  auto offered = [commands](const std::string& name) {
    const Tool* t = every_tool().find(name);
    return t != nullptr && (commands || t->kind != ToolKind::terminal);
  };
  const std::string text = catalogue_text(module_id, offered);
  if (text.empty()) {
    throw ToolError("não há módulo \"" + module_id + "\"; chame catalogo sem modulo para a lista");
  }
  ToolOutcome out;
  out.result = (module_id.empty()
                    ? "Catálogo de módulos (o que o usuário vê no Toolbox). Toda ferramenta "
                      "desta execução serve a qualquer módulo; as listadas são as de cada tipo "
                      "de trabalho.\n\n"
                    : std::string()) +
               text;
  out.verb_human = verb(call.name, module_id.empty() ? "módulos" : module_id);
  out.event_detail = {{"modulo", module_id}};
  return out;
}

}  // namespace

std::vector<Tool> catalogue_tools() {
  return {
      {.spec = {"catalogo",
                "Mostra o catálogo de módulos do Zavo: identificador, título, descrição, pedidos "
                "prontos e as ferramentas que cada tipo de trabalho usa. Útil para decompor um "
                "pedido que combina vários tipos de trabalho.",
                schema({{"modulo", str("Opcional: identificador de um módulo (pdf, forms, …)")}},
                       {})},
       .label = "consultando o catálogo",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = catalogo},
  };
}

}  // namespace zavo::engine::detail
