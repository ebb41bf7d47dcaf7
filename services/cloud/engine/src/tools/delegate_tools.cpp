// `delegate_subagent`: the lead hands one well-defined step to a sub-run of
// the same model, in a fresh conversation that holds only the step's
// instructions, and reads back its final summary. The sub-run is kept on a
// short leash: the reading, document and file tools only (every change it
// makes goes through the same review as the lead's), no questions to the
// user, no commands, no further delegation, a small turn cap, and the run's
// own pause, cancellation, metering and context keeping.

#include <algorithm>

#include "context_window.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "turn_loop.hpp"

namespace zavo::engine::detail {

namespace {

// Used when max_turnos is missing or is not an integer. Both numbers are also written out in the
// tool's description below and must change together with it.
constexpr int kDefaultStepTurns = 8;
constexpr int kMaxStepTurns = 12;

// With the instructions, this is all the sub-run knows at its start. The rule to finish without
// calling tools matters to the code: an answer with text only is what StepHooks takes as the
// summary and the end of the step.
std::string step_prompt(const ToolContext& ctx) {
  return "Você executa uma etapa de uma tarefa maior, delegada pelo agente principal do Zavo, na "
         "pasta de trabalho " +
         ctx.scope.root() +
         " (caminhos relativos a ela).\n"
         "Regras:\n"
         "- Faça só o que as instruções da etapa pedem, lendo antes de afirmar.\n"
         "- Toda alteração de arquivo passa pela aprovação do usuário; se ele rejeitar, não "
         "insista.\n"
         "- Você não pode perguntar nada ao usuário, rodar comandos nem delegar.\n"
         "- Ao terminar, responda SEM chamar ferramentas, com um resumo curto: o que fez, os "
         "arquivos lidos e alterados (com os números e nomes que importam) e o que ficou "
         "pendente.\n"
         "- Responda em português do Brasil.";
}

const char* const kStepMemory =
    "Resuma em tópicos, em português, o que esta etapa já leu e fez (arquivos, números, nomes, "
    "valores exatos) e o que falta. No máximo 300 palavras.";

// A configured window counts only when it is positive; otherwise the size comes from the wire
// format and model name.
long long window_of(const ModelProfile& p) {
  if (p.context_window_tokens && *p.context_window_tokens > 0) return *p.context_window_tokens;
  return suggested_context_window(p.wire_format, p.model);
}

// The sub-run: turns until an answer without tools (its summary), the cap,
// or the task's credit budget; each call shown in the task's activity. Its
// conversation is kept inside the model's context like the lead's.
class StepHooks final : public TurnHooks {
 public:
  // Keeps references to the context, provider and messages, so all three must outlive the hooks.
  // `messages` has to be the same vector the turn loop works on, since fit shortens it in place.
  StepHooks(ToolContext& ctx, Provider& provider, std::vector<Message>& messages, int max_turns)
      : ctx_(ctx),
        provider_(provider),
        messages_(messages),
        context_(window_of(ctx.env.settings.profile)),
        max_turns_(max_turns) {}

  Next prepare_request(int turn, ChatRequest& request) override {
    ctx_.env.control.checkpoint();
    // The check comes before the request is sent: with a cap of 8, turn 9 is refused and `turns`
    // stays at 8. The text in `stopped` completes the sentence "parou em …" in the result, so it
    // must read on from there.
    if (turn > max_turns_) {
      stopped = "o limite de " + std::to_string(max_turns_) + " turnos da etapa";
      return Next::stop;
    }
    // Checked before each turn, so a budget used up by the last answer or by a memory summary
    // stops the step here. Metering may be absent, and then only the turn cap applies.
    if (auto* meter = ctx_.env.settings.metering.get();
        meter != nullptr && meter->budget_reached()) {
      stopped = "o orçamento de créditos da tarefa";
      return Next::stop;
    }
    // Set only once both checks have passed, so the figure reported to the lead leaves out a
    // refused turn.
    turns = turn;
    fit(request, false);
    return Next::go_on;
  }

  // The request was too large for the model, so the conversation is squeezed harder than in the
  // normal fit and the turn can be tried again.
  bool refit_after_overflow(int /*turn*/, ChatRequest& request) override {
    fit(request, true);
    return true;
  }

  void after_answer(int /*turn*/, const ChatResult& answer) override {
    if (ctx_.env.settings.metering) ctx_.env.settings.metering->record(answer.usage);
  }

  // The text may be empty; delegate_subagent then reports the step as ended without a summary.
  Next after_text_only(const ChatResult& answer) override {
    summary = answer.text;
    return Next::stop;
  }

  void before_tool(const ToolCall& /*call*/, const Tool* /*tool*/) override {
    ctx_.env.control.checkpoint();
  }

  Next after_tool(const ToolCall& call, const ToolOutcome& out) override {
    // A copy of the tool's own detail with a mark added, so that the activity can tell the step's
    // calls from the lead's.
    json detail = out.event_detail;
    detail["etapa_delegada"] = true;
    ctx_.env.events.emit({{"tool_name", call.name},
                          {"status", out.status},
                          {"verb_human", out.verb_human},
                          {"detail", detail}});
    // Kept for a step that ends without a summary: the lead then gets this list in its place.
    calls.push_back(call.name + " (" + out.status + "): " + out.verb_human);
    return Next::go_on;
  }

  int turns = 0;
  std::vector<std::string> calls;
  std::string summary;
  std::string stopped;  // why the step ended without its summary

 private:
  void fit(ChatRequest& request, bool harder) {
    // The room for the answer is settled first, because the messages must fit beside it and the
    // tools. The request gets its copy of the messages last; copied earlier, it would still carry
    // the turns that were just folded away.
    request.max_tokens = context_.answer_room(request.max_tokens);
    context_.fit(
        messages_, request.tools, request.max_tokens,
        [this](const std::string& transcript) { return remember(transcript); }, harder);
    request.messages = messages_;
  }

  // The step's older turns folded into a memory written by its own model.
  std::string remember(const std::string& transcript) {
    // A separate request without tools or reasoning, and with a short answer. It does not count as
    // a turn of the step, but its usage is recorded like any other.
    ChatRequest req;
    req.messages = {Message::system(kStepMemory), Message::user(transcript)};
    req.max_tokens = context_.answer_room(1024);
    req.reasoning = false;
    ChatResult r;
    try {
      r = provider_.chat(req, {}, [this] { return ctx_.env.control.cancelled(); });
    } catch (const ProviderError& e) {
      // A cancellation must travel on to delegate_subagent. Any other provider error only costs
      // the summary, and the step continues.
      if (e.kind() == "cancelled") throw;
      // Without the summary the older turns stay as notes, cut short.
      return "(resumo indisponível; anotações das etapas antigas)\n" +
             head(transcript, static_cast<std::size_t>(context_.window()));
    }
    if (ctx_.env.settings.metering) ctx_.env.settings.metering->record(r.usage);
    return r.text;
  }

  ToolContext& ctx_;
  Provider& provider_;
  std::vector<Message>& messages_;
  ContextKeeper context_;
  int max_turns_;
};

// Runs the whole step inside one tool call of the lead. Bad arguments, a missing model and
// provider errors leave as ToolError; running out of turns or budget is a normal result that says
// so.
ToolOutcome delegate_subagent(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string instructions = text_arg(a, "instrucoes");
  if (instructions.find_first_not_of(" \n\t") == std::string::npos) {
    throw ToolError("instrucoes vazias: descreva a etapa, os arquivos e o resultado esperado");
  }
  int max_turns = kDefaultStepTurns;
  if (a.contains("max_turnos") && a["max_turnos"].is_number_integer()) {
    // Out-of-range requests are pulled to the nearest bound, not refused: 50 becomes 12 and 0
    // becomes 1.
    max_turns = std::clamp(a["max_turnos"].get<int>(), 1, kMaxStepTurns);
  }
  if (!ctx.make_provider) throw ToolError("não há modelo para a etapa delegada nesta execução");
  std::unique_ptr<Provider> provider;
  try {
    provider = ctx.make_provider(ctx.env.settings.profile);
  } catch (const std::exception& e) {
    throw ToolError(std::string("o modelo da etapa delegada não pode ser usado: ") + e.what());
  }
  std::vector<Message> messages{Message::system(step_prompt(ctx)),
                                Message::user("Etapa delegada:\n" + instructions)};
  const ToolRegistry tools = step_registry();
  // The sub-run shares the lead's context and so its change counter. The difference gives the
  // step's own share: 3 before and 5 after means 2 approved.
  const int changes_before = ctx.changes;
  StepHooks hooks(ctx, *provider, messages, max_turns);
  try {
    TurnLoop(*provider, tools, ctx, messages, [&ctx] {
      return ctx.env.control.cancelled();
    }).run(hooks);
  } catch (const ProviderError& e) {
    // For a cancelled run the checkpoint comes first, so that the run's own cancellation takes
    // precedence over an ordinary tool error.
    if (e.kind() == "cancelled") ctx.env.control.checkpoint();
    throw ToolError(std::string("a etapa delegada parou: ") + e.what());
  }
  const int approved = ctx.changes - changes_before;
  const std::string figures = std::to_string(hooks.turns) + " turno(s), " +
                              std::to_string(hooks.calls.size()) + " chamada(s), " +
                              std::to_string(approved) + " alteração(ões) aprovada(s)";
  ToolOutcome out;
  // Two ways to end up here: a limit was reached, with its reason in `stopped`, or the final
  // answer was empty. The lead sees which calls were made and can go on from there without
  // repeating them.
  if (!hooks.stopped.empty() || hooks.summary.empty()) {
    out.result = "A etapa delegada parou em " +
                 (hooks.stopped.empty() ? std::string("uma resposta vazia") : hooks.stopped) +
                 " sem resumo final (" + figures + "). Chamadas feitas:";
    for (const auto& c : hooks.calls) out.result += "\n- " + c;
  } else {
    out.result = "Resumo da etapa delegada (" + figures + "):\n" + hooks.summary;
  }
  out.verb_human = verb(call.name, head(instructions, 80));
  out.event_detail = {{"turnos", hooks.turns},
                      {"chamadas", hooks.calls.size()},
                      {"alteracoes_aprovadas", approved},
                      {"max_turnos", max_turns}};
  // Present only when a limit ended the step; an empty final answer leaves it out.
  if (!hooks.stopped.empty()) out.event_detail["parou_em"] = hooks.stopped;
  return out;
}

}  // namespace

// Marked as changing and as waiting for the user because the sub-run's file edits ask for approval
// while this one call is still running.
std::vector<Tool> delegate_tools() {
  return {
      {.spec = {"delegate_subagent",
                "Entrega uma etapa bem definida a um subagente, numa conversa nova que só tem as "
                "instruções da etapa: ele lê e altera arquivos (cada alteração passa pela "
                "aprovação do usuário), não pergunta ao usuário, não roda comandos nem delega, e "
                "devolve um resumo do que fez. Diga nas instruções os arquivos, o que fazer e o "
                "resultado esperado.",
                schema({{"instrucoes", str("A etapa: arquivos, o que fazer, resultado esperado")},
                        {"max_turnos",
                         {{"type", "integer"},
                          {"description",
                           "Opcional: limite de turnos da etapa (até 12; padrão "
                           "8)"}}}},
                       {"instrucoes"})},
       .label = "delegando uma etapa",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = delegate_subagent},
  };
}

}  // namespace zavo::engine::detail
