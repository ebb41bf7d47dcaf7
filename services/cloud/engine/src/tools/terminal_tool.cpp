// The terminal: a command runs on the user's side once the user approved it.
// Offered only where the user's side runs commands.
#include "tools/command_feed.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Puts the script up as a change first and runs it only when the decision is accepted; otherwise
// decided() words the refusal and the shell is never reached. A script that runs but exits with a
// code other than 0 still gives a full outcome, with status "error", while an exception from the
// run becomes a ToolError.
ToolOutcome shell_execute(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string script = text_arg(a, "script");
  std::string motivo = opt_text(a, "motivo");
  if (motivo.empty()) motivo = "comandos de terminal não podem ser desfeitos";
  ChangeRequest c;
  c.tool_name = "shell_execute";
  c.detail = {{"kind", "shell_confirm"}, {"motivo", motivo}, {"params", {{"script", script}}}};
  c.after = script;
  Decision d = ctx.stage(c);
  if (!d.accepted()) return decided("shell_execute", "", d);
  ShellResult r;
  try {
    // The callback below holds feed by reference, so feed is declared before the call and outlives
    // it.
    CommandFeed feed(ctx.env.events, "shell_execute", verb("shell_execute", head(script, 80)));
    r = ctx.env.files.run_shell_streaming(script, ctx.scope.root(),
                                          [&feed](const std::string& piece) { feed.add(piece); });
  } catch (const std::exception& e) {
    if (ctx.env.control.cancelled()) throw;  // the run unwinds, the command ended
    throw ToolError(e.what());
  }
  // Stored before any cut: the result and the event below carry at most 20000 bytes of it.
  ctx.last_command_output = r.output;
  ToolOutcome out;
  out.status = r.exit_code == 0 ? "done" : "error";
  out.result = "Código de saída " + std::to_string(r.exit_code) + ".\n" + head(r.output, 20000);
  out.verb_human = verb("shell_execute", head(script, 80));
  out.event_detail = {{"output", head(r.output, 20000)}, {"exit_code", r.exit_code}};
  json lines = json::array();
  std::size_t pos = 0;
  // Stops at 500 lines. A newline at the very end adds no empty line: "a\nb\n" gives "a" and "b",
  // because pos then equals the size.
  while (pos < r.output.size() && lines.size() < 500) {
    std::size_t nl = r.output.find('\n', pos);
    lines.push_back(
        {{"data", r.output.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)}});
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  out.chat_part = {{"type", "terminal"}, {"lines", lines}};
  return out;
}

}  // namespace

// The schema requires the script alone, in step with shell_execute, where text_arg throws without
// it but an empty motivo gets a default.
std::vector<Tool> terminal_tools() {
  return {
      {.spec = {"shell_execute",
                "Roda um comando de terminal na pasta de trabalho (o usuário aprova antes).",
                schema({{"script", str("Comando (sh; num computador Windows, PowerShell)")},
                        {"motivo", str("Por que o comando é necessário")}},
                       {"script"})},
       .label = "executando comando",
       .kind = ToolKind::terminal,
       .read_only = false,
       .waits_for_user = true,
       .run = shell_execute},
  };
}

}  // namespace zavo::engine::detail
