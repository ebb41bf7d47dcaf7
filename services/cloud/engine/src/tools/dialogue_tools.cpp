// Dialogue with the user: questions, plans, and asking for another folder.
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Asks the user one question and hands the reply back to the model as text. The call goes through
// staging.ask, whose return value is the whole answer; an empty string stands for no answer, and
// the run goes on in either case.
ToolOutcome ask_user(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  Question q;
  q.question = text_arg(a, "question");
  // Options are optional and checked one by one: a value that is no array is ignored, and entries
  // that are not strings are dropped, so ["a", 3, "b"] offers "a" and "b".
  if (a.contains("options") && a["options"].is_array()) {
    for (const auto& o : a["options"]) {
      if (o.is_string()) q.options.push_back(o.get<std::string>());
    }
  }
  // Free text is refused only by a real boolean false. A missing value, null or the string "false"
  // leaves it allowed, so a badly typed argument cannot shut the user into the options.
  q.allow_free_text = !(a.contains("allow_free_text") && a["allow_free_text"].is_boolean() &&
                        !a["allow_free_text"].get<bool>());
  std::string answer = ctx.env.staging.ask(q);
  ToolOutcome out;
  out.result = answer.empty() ? "O usuário não respondeu." : "Resposta do usuário: " + answer;
  out.verb_human = verb("ask_user", "");
  out.event_detail = {{"answer", answer}};
  out.chat_part = {{"type", "question"}, {"text", q.question}, {"result", {{"answer", answer}}}};
  return out;
}

// Submits the plan for a decision and turns it into one of three outcomes: approved (the model
// carries on), rejected with a reason (the model is told to plan again), or rejected in silence
// (the run ends).
ToolOutcome propose_plan(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string plan = text_arg(a, "plan_text");
  ChangeRequest c;
  c.type = "plan";
  c.tool_name = "propose_plan";
  // The same text goes in three places of the request: at the top of detail, under params, and in
  // after.
  c.detail = {{"plan_text", plan}, {"params", {{"plan_text", plan}}}};
  c.after = plan;
  // A plan is always the user's call, whatever the autonomy.
  Decision d = ctx.env.staging.submit(c);
  ToolOutcome out;
  out.verb_human = verb("propose_plan", "");
  out.event_detail = {{"decisao", d.status}};
  if (d.accepted()) {
    out.result = "Plano aprovado pelo usuário. Execute-o.";
    // A comment can come with an approval, and the model has to see it before it starts on the
    // plan.
    if (!d.comment.empty()) out.result += " Comentário do usuário: " + d.comment;
    out.chat_part = {{"type", "plan"}, {"text", plan}};
  } else if (!d.reason.empty()) {
    // The reason is what keeps the run alive: it is quoted to the model as the condition for the
    // next plan, and end_run stays unset.
    out.status = "rejected";
    out.result = "Plano rejeitado. Motivo do usuário: " + d.reason +
                 ". Proponha um novo plano que atenda a esse motivo.";
    out.chat_part = {{"type", "plan_reroute"}, {"text", "Plano rejeitado: " + d.reason}};
  } else {
    out.status = "rejected";
    out.result = "Plano rejeitado sem comentário; a tarefa termina aqui.";
    // Without a reason the model has nothing to plan from, so the run stops here instead of
    // guessing. This branch also sets no chat_part.
    out.end_run = true;
  }
  return out;
}

// Asks for one more folder and, on consent, widens ctx.scope for later calls. The path is used as
// the model wrote it, so the question shown and the folder allowed name the same string.
ToolOutcome request_scope_expansion(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = text_arg(a, "path");
  const std::string motivo = opt_text(a, "motivo");
  Question q;
  q.tool_name = kScopeExpansionTool;
  q.question = "O Zavo pede acesso à pasta `" + path + "`" +
               (motivo.empty() ? std::string(".") : ": " + motivo);
  q.options = {kScopeGrantChoice, kScopeRefuseChoice};
  // Consent has to be one of the two fixed choices, so typed answers are turned off and
  // grants_scope has a known set to judge.
  q.allow_free_text = false;
  q.path = path;
  std::string answer = ctx.env.staging.ask(q);
  ToolOutcome out;
  out.verb_human = verb("request_scope_expansion", path);
  if (grants_scope(q, answer)) {
    // The only place in these tools where the scope grows; it must stay behind the grants_scope
    // test.
    ctx.scope.allow(path);
    out.result = "Acesso autorizado a " + path + ".";
  } else {
    out.status = "rejected";
    out.result = "O usuário não autorizou o acesso a " + path + ".";
  }
  out.chat_part = {{"type", "question"}, {"text", q.question}, {"result", {{"answer", answer}}}};
  return out;
}

}  // namespace

// Each tool here sets waits_for_user, since its run function blocks on the user's reply, and
// read_only, since it writes no file.
std::vector<Tool> dialogue_tools() {
  return {
      {.spec = {"ask_user", "Faz uma pergunta ao usuário e espera a resposta.",
                schema({{"question", str("Pergunta")},
                        {"options", {{"type", "array"}, {"items", {{"type", "string"}}}}},
                        {"allow_free_text", {{"type", "boolean"}}}},
                       {"question"})},
       .label = "perguntando",
       .kind = ToolKind::dialogue,
       .read_only = true,
       .waits_for_user = true,
       .run = ask_user},
      {.spec = {"propose_plan", "Propõe um plano ao usuário antes de executar uma tarefa grande.",
                schema({{"plan_text", str("O plano, em Markdown")}}, {"plan_text"})},
       .label = "propondo um plano",
       .kind = ToolKind::dialogue,
       .read_only = true,
       .waits_for_user = true,
       .run = propose_plan},
      {.spec = {"request_scope_expansion", "Pede acesso a uma pasta fora da pasta de trabalho.",
                schema({{"path", str("Pasta absoluta pedida")}, {"motivo", str("Para quê")}},
                       {"path"})},
       .label = "pedindo acesso a mais pastas",
       .kind = ToolKind::dialogue,
       .read_only = true,
       .waits_for_user = true,
       .run = request_scope_expansion},
  };
}

}  // namespace zavo::engine::detail
