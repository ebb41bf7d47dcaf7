// A second opinion: the team's reinforcement model answers one question of
// the lead, from the context the lead chose to send.
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// The reinforcement answers one question of the lead in a conversation of
// its own, from the context the lead chose to send.
ToolOutcome consult_reinforcement(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string question = text_arg(a, "pergunta");
  if (question.empty()) throw ToolError("pergunta vazia");
  const std::string context = opt_text(a, "contexto");
  const ModelProfile& profile = *ctx.env.settings.reinforcement;
  ChatRequest req;
  req.max_tokens = 2048;
  req.messages.push_back(
      Message::system("Você é o modelo de reforço de uma equipe de agentes: o líder da equipe "
                      "pede a sua opinião. Responda de forma direta e fundamentada, em "
                      "português do Brasil, e diga quando o contexto não bastar."));
  req.messages.push_back(Message::user("Pergunta do líder:\n" + question +
                                       (context.empty() ? "" : "\n\nContexto:\n" + context)));
  const ChatResult r = side_call(
      ctx, profile, req, "o reforço não respondeu: ", "o perfil do reforço não pode ser usado: ");
  ToolOutcome out;
  out.result =
      r.text.empty() ? "O reforço respondeu sem texto." : "Resposta do reforço:\n" + r.text;
  out.verb_human = verb("consultar_reforco", "(" + profile.label + ")");
  out.event_detail = {{"pergunta", head(question, 400)}, {"perfil", profile.label}};
  return out;
}

}  // namespace

std::vector<Tool> second_opinion_tools() {
  return {
      {.spec = {"consultar_reforco",
                "Pede uma segunda opinião ao modelo de reforço da equipe. Ele não vê os arquivos "
                "nem esta "
                "conversa: mande a pergunta e o contexto necessário (trechos, números, hipóteses).",
                schema({{"pergunta", str("O que você quer que o reforço responda")},
                        {"contexto", str("Tudo o que ele precisa saber para responder")}},
                       {"pergunta"})},
       .label = "consultando o reforço",
       .kind = ToolKind::second_opinion,
       .read_only = true,
       .waits_for_user = false,
       .run = consult_reinforcement},
  };
}

}  // namespace zavo::engine::detail
