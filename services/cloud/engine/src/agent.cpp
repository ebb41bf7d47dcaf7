/*
 * Drives a task from its system prompt to a result by letting a model and a set of tools take
 * turns, and audits finished work with the same machinery. Agent builds the provider and hands it
 * to a TaskRun, which fills messages_ and starts a TurnLoop; the loop calls back into RunHooks or
 * AuditHooks before a request, after an answer and around tools. What the model reads lives in
 * messages_, while what the user is shown gathers in parts_ until flush_turn() sends it as one
 * turn. A request has to pass through fit_context() before it is announced or sent, because that
 * step sets its messages and the estimate account() later calibrates with. A run ends when a hook
 * stores a RunResult and stops the loop, or when a ProviderError escapes it.
 */
#include "zavo/engine/agent.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "context_window.hpp"
#include "stream_emitter.hpp"
#include "tools/registry.hpp"
#include "turn_loop.hpp"
#include "zavo/engine/event_markers.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::engine {

using detail::ContextKeeper;
using detail::Fitting;
using detail::Next;
using detail::StreamEmitter;
using detail::Tool;
using detail::ToolContext;
using detail::ToolOutcome;
using detail::ToolRegistry;
using detail::TurnHooks;
using detail::TurnLoop;

namespace {

using Clock = std::chrono::steady_clock;

// The audit has no question to the user at this limit, unlike the task's own turns: turn 12 still
// runs, and turn 13 stops the loop without a verdict.
constexpr int kAuditMaxTurns = 12;

// The fixed rules name tools by their exact names, so renaming a tool means changing this text
// too. Module guidance, the saved procedure and the reinforcement note follow in that order, each
// left out when its setting is empty.
std::string system_prompt(const RunSettings& s) {
  std::string p =
      "Você é o Zavo, um agente que trabalha nos arquivos da pasta de trabalho do usuário: " +
      s.scope_root +
      ".\n"
      "Regras:\n"
      "- Use as ferramentas para ler antes de afirmar; cite os arquivos que usou.\n"
      "- Toda alteração de arquivo e todo comando passam pela aprovação do usuário; se ele "
      "rejeitar, respeite e siga por outro caminho.\n"
      "- Caminhos são relativos à pasta de trabalho; fora dela nada é acessível (peça com "
      "request_scope_expansion).\n"
      "- Para tarefas grandes, proponha um plano com propose_plan antes de mudar arquivos.\n"
      "- Quando faltar informação, pergunte com ask_user.\n"
      "- Ao terminar, chame task_complete com um resumo do que foi feito e verificado e a "
      "criticidade (baixa, media ou alta) conforme o custo de um erro no resultado.\n"
      "- Responda em português do Brasil.";
  if (!s.module_guidance.empty()) p += "\n\nOrientação do módulo escolhido:\n" + s.module_guidance;
  if (!s.procedure_script.empty()) {
    p += "\n\nSiga este procedimento salvo pelo usuário:\n" + s.procedure_script;
  }
  // run() offers the reinforcement tool under this same condition; keep the two together, or the
  // prompt would mention a tool the model cannot call.
  if (s.reinforcement) {
    p += "\n\nVocê lidera uma equipe com um modelo de reforço: em decisões difíceis, peça uma "
         "segunda opinião com consultar_reforco, mandando a pergunta e todo o contexto de que ele "
         "precisa (ele não vê os arquivos nem esta conversa).";
  }
  return p;
}

// A window set in the profile wins if it is positive; an absent, zero or negative one falls back
// to the suggestion for the wire format and model.
long long window_of(const ModelProfile& p) {
  if (p.context_window_tokens && *p.context_window_tokens > 0) return *p.context_window_tokens;
  return detail::suggested_context_window(p.wire_format, p.model);
}

// The memory's activity line: what was folded, in the user's words.
std::string compaction_line(const Fitting& f) {
  // Zero counts are skipped, so 2 results recorded, 0 turns summarised and 1 result cut read "2
  // resultados já usados resumidos, 1 resultado grande cortado". With all three at zero the
  // brackets would be empty, which is why fit_context() returns early when nothing changed.
  std::string what;
  auto add = [&what](int n, const char* one, const char* many) {
    if (n == 0) return;
    if (!what.empty()) what += ", ";
    what += std::to_string(n) + " " + (n == 1 ? one : many);
  };
  add(f.results_recorded, "resultado já usado resumido", "resultados já usados resumidos");
  add(f.turns_summarised, "etapa antiga condensada", "etapas antigas condensadas");
  add(f.results_cut, "resultado grande cortado", "resultados grandes cortados");
  return "Memória da tarefa compactada para caber no contexto do modelo (" + what + ")";
}

// Sent as the system message of the side call in summarise(). The folded turns leave the
// conversation, so a fact this text fails to ask for is lost to later turns.
const char* kSummaryInstructions =
    "Você escreve a memória de trabalho de um agente que executa uma tarefa longa: o que está "
    "abaixo sai da conversa dele e só fica o seu resumo. Escreva em português do Brasil, em "
    "tópicos curtos, sob os títulos: Decisões; Arquivos lidos (caminho e o que continham de "
    "importante: números, nomes, datas, valores, cláusulas); Arquivos alterados; O que o usuário "
    "pediu ou disse; Perguntas em aberto e próximos passos. Guarde todo fato de que a tarefa "
    "ainda pode precisar, com os números exatos; não invente nada. Inclua a memória anterior, se "
    "houver. No máximo 500 palavras.";

// Cuts keep characters whole: a split one would make the JSON of the event
// or of the next request invalid.
std::string head(const std::string& s, std::size_t max_bytes) {
  return s.substr(0, text::char_boundary(s, max_bytes));
}

// Gives the short headline shown while tools run. The text is first limited to 400 bytes, then cut
// at the first ending mark: a full stop, exclamation or question mark is kept, a line break is
// dropped.
std::string first_sentence(const std::string& text) {
  std::string s = head(text, 400);
  auto end = s.find_first_of(".!?\n");
  if (end != std::string::npos) s = s.substr(0, end + (s[end] == '\n' ? 0 : 1));
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  // Lengths are in bytes: 137 plus the three dots makes 140, and less when the cut moves back to
  // keep a character whole.
  if (s.size() > 140) s = head(s, 137) + "...";
  return s;
}

// Returns a new set of figures, starting from zero for keys that are missing or when `perf` is not
// an object. Cache hits and misses are tallied on their own and not added to total_tokens.
// `count_turn` is false for side calls, which cost tokens but are not turns of the task.
json add_performance(json perf, const Usage& u, bool count_turn) {
  if (!perf.is_object()) perf = json::object();
  auto num = [&](const char* k) { return perf.value(k, 0LL); };
  perf["total_tokens"] = num("total_tokens") + u.input_tokens + u.output_tokens;
  perf["total_turns"] = num("total_turns") + (count_turn ? 1 : 0);
  perf["cache_hit_tokens"] = num("cache_hit_tokens") + u.cache_hit_tokens;
  perf["cache_miss_tokens"] = num("cache_miss_tokens") + u.cache_miss_tokens;
  return perf;
}

// The provider layer already says what happened and what to do, with the
// provider's own text after it: the message goes out as it is.
std::string human_provider_error(const ProviderError& e) { return e.what(); }

// "O provedor está ocupado; nova tentativa em 4 s (2 de 5)".
std::string retry_line(const RetryNotice& n) {
  std::string why;
  if (n.cause == cause::kRateLimit) {
    why = "O provedor limitou as chamadas";
  } else if (n.cause == cause::kUnreachable) {
    why = "O provedor não respondeu";
  } else if (n.cause == cause::kCutStream) {
    why = "A resposta do provedor foi interrompida";
  } else {
    why = "O provedor está ocupado";
  }
  // Rounds up to whole seconds so that a short wait is not shown as zero: 3001 ms gives (3001 +
  // 999) / 1000 = 4, and 3000 ms gives 3.
  const long long seconds = (n.wait.count() + 999) / 1000;
  return why + "; nova tentativa em " + std::to_string(seconds) + " s (" +
         std::to_string(n.next_attempt) + " de " + std::to_string(n.max_attempts) + ")";
}

// One run of a task: the conversation with the model and its bookkeeping.
// The task's run and the critic's audit are two sets of hooks on the same
// turn loop.
class TaskRun {
 public:
  // `model` is the profile behind `provider`: the lead's, or the critic's in
  // an audit.
  TaskRun(RunEnv& env, const ModelProfile& model, Provider& provider,
          const ProviderFactory& factory)
      : env_(env),
        s_(env.settings),
        model_(model),
        provider_(provider),
        factory_(factory),
        scope_(s_.scope_root, s_.allowed_paths),
        tools_(env, scope_, factory),
        perf_(s_.performance.is_object() ? s_.performance : json::object()),
        started_(Clock::now()),
        max_turns_(s_.max_turns > 0 ? s_.max_turns : 40),
        max_seconds_(s_.max_task_seconds > 0 ? s_.max_task_seconds : 1800),
        context_(window_of(model)) {
    // A page of a file takes at most 40 % of what a request may hold.
    const auto fit = static_cast<std::size_t>(context_.request_budget(4096)) * 12 / 10;
    // The budget is in tokens and the page in bytes: a budget of 10000 tokens gives 12000 bytes,
    // which is 40 % at three bytes a token. The floor of 4000 keeps pages useful on tiny windows.
    // An audit keeps this size; run() narrows it again once its tools are known.
    tools_.page_bytes = std::min(tools_.page_bytes, std::max<std::size_t>(fit, 4000));
  }

  // Builds the conversation, runs the loop and turns its end into one result. The system prompt
  // has to go in first, since fit_pages_beside() measures messages_.front(), and messages already
  // waiting from the user come after the history.
  RunResult run() {
    messages_.push_back(Message::system(system_prompt(s_)));
    for (const auto& h : s_.history) {
      messages_.push_back(h.role == "user" ? Message::user(h.text) : Message::assistant(h.text));
    }
    take_user_messages();
    const ToolRegistry registry = detail::task_registry(
        {.reinforcement = s_.reinforcement.has_value(), .commands = env_.files.runs_commands()});
    fit_pages_beside(registry);
    RunHooks hooks(*this);
    try {
      TurnLoop(provider_, registry, tools_, messages_, [this] {
        return env_.control.cancelled();
      }).run(hooks);
    } catch (const ProviderError& e) {
      // A cancellation is no failure of the provider: if checkpoint() returns, the run ends as
      // "cancelled" with an empty detail and no error turn.
      if (e.kind() == "cancelled") {
        env_.control.checkpoint();
        return RunResult{"cancelled", json::object()};
      }
      return provider_failure(e);
    }
    // RunHooks stops the loop through end(), which fills `result` first. A new hook that returned
    // Next::stop directly would leave this dereferencing an empty optional.
    return std::move(*hooks.result);
  }

  // The critic's own loop: reading tools plus the verdict.
  RunResult audit(const std::string& transcript) {
    // Expects a TaskRun that has not run yet: the critic's instructions and the transcript become
    // the first two messages, so the critic starts without the agent's own prompt or history.
    messages_.push_back(Message::system(
        "Você é um crítico independente. Releia as fontes na pasta de trabalho (" + s_.scope_root +
        ") com as ferramentas, recalcule os números decisivos e confira cada afirmação do "
        "agente. Termine chamando critic_verdict com verdict aprovado, "
        "aprovado_com_ressalvas ou reprovado e a justificativa em Markdown, em português."));
    messages_.push_back(Message::user("Conversa da tarefa a auditar:\n\n" + transcript));
    const ToolRegistry registry = detail::audit_registry();
    AuditHooks hooks(*this);
    try {
      TurnLoop(provider_, registry, tools_, messages_, [this] {
        return env_.control.cancelled();
      }).run(hooks);
    } catch (const ProviderError& e) {
      if (e.kind() == "cancelled") env_.control.checkpoint();
      // A failed audit is shown as a turn of its own and returned as "error"; finish() reads that
      // status and does not count the work as approved.
      env_.events.add_turn("agent",
                           json::array({{{"type", "model_error"},
                                         {"text", "**Auditoria independente** não concluída: " +
                                                      human_provider_error(e)},
                                         {"error_kind", e.kind()}}}));
      return RunResult{"error", {{"reason", "backend_error"}, {"error_kind", e.kind()}}};
    }
    if (hooks.result) return std::move(*hooks.result);
    // Reached when the turn limit ended the loop with no verdict. The audit then still leaves a
    // recorded verdict, the middle one, so silence from the critic is neither approval nor
    // rejection.
    return record_verdict(json{{"verdict", "aprovado_com_ressalvas"},
                               {"justificativa",
                                "O crítico não concluiu dentro do limite de etapas; revise o "
                                "resultado com atenção."}});
  }

 private:
  // The task's run: limits asked about before each turn, one nudge towards
  // task_complete, the turn shown before a tool waits for the user, and the
  // end at completion or at a plan rejected without a new route.
  class RunHooks final : public TurnHooks {
   public:
    explicit RunHooks(TaskRun& run) : r_(run) {}

    // Decides whether the turn may go ahead, then prepares its request. The limits are tested one
    // after another, so a single turn can put more than one question to the user.
    Next prepare_request(int turn, ChatRequest& request) override {
      r_.env_.control.checkpoint();
      r_.take_user_messages();
      request.messages = r_.messages_;
      // With a limit of 40 the question comes at turn 41. A yes raises the limit to 80 and this
      // same turn continues; a no ends the run with 40 turns counted.
      if (turn > r_.max_turns_ && !r_.extend(markers::kMaxTurnsExceeded)) {
        return end(r_.stop("turnos"));
      }
      if (r_.elapsed() >= r_.max_seconds_ && !r_.extend(markers::kTimeExceeded)) {
        return end(r_.stop("tempo"));
      }
      if (auto* meter = r_.s_.metering.get(); meter != nullptr && meter->budget_reached()) {
        // An exhausted balance ends the run without a question, because extending the task's
        // budget cannot add credits to the account.
        if (meter->balance_exhausted()) return end(r_.stop("saldo"));
        if (!r_.extend(markers::kCreditBudgetExceeded)) return end(r_.stop("creditos"));
      }
      // Counted after the limit checks, so a turn refused by the user is not part of the total
      // that stop() reports.
      ++r_.turns_run_;
      request.reasoning = r_.s_.reasoning_override;
      // Fitting comes before the announcement, so the context figure the user sees is that of the
      // request after compaction.
      r_.fit_context(request, false);
      r_.announce_turn(turn, r_.max_turns_, request);
      return Next::go_on;
    }

    bool refit_after_overflow(int /*turn*/, ChatRequest& request) override {
      r_.fit_context(request, true);
      return true;
    }

    StreamHandler stream(int turn) override { return r_.start_stream(turn, r_.max_turns_); }

    void after_answer(int /*turn*/, const ChatResult& answer) override {
      // Accounting comes before the early return because an answer holding nothing but tool calls
      // still has a stream to close and usage to record.
      r_.account(answer);
      if (answer.text.empty()) return;
      r_.parts_.push_back({{"type", "text"}, {"text", answer.text}});
      // The headline introduces the tools about to run, so an answer without calls gets none; its
      // text is in parts_ all the same.
      if (!answer.tool_calls.empty()) {
        const std::string headline = first_sentence(answer.text);
        r_.env_.events.emit({{"tool_name", markers::kHeadline},
                             {"status", "running"},
                             {"verb_human", headline},
                             {"detail", {{"texto", headline}}}});
      }
    }

    Next after_text_only(const ChatResult& answer) override {
      // The nudge is given once per run, not once per silence: a second answer without tools ends
      // the run even if many tool turns lie between the two.
      if (!nudged_) {
        nudged_ = true;
        r_.messages_.push_back(
            Message::user("Se a tarefa terminou, chame task_complete com o resumo; se não, "
                          "continue usando as ferramentas."));
        return Next::go_on;
      }
      // This completion carries no criticidade, so finish() offers no audit and marks the
      // completion as not verified.
      return end(r_.finish(json{{"summary", answer.text}}, false));
    }

    void before_tool(const ToolCall& /*call*/, const Tool* tool) override {
      r_.env_.control.checkpoint();
      // A tool the run does not offer waits for nobody: it is refused at once.
      if (tool != nullptr && tool->waits_for_user) r_.flush_turn();
    }

    // Shows the outcome, stores its part and then looks for an end. That order matters: finish()
    // and stop() flush parts_, so a part added after them would miss the turn.
    Next after_tool(const ToolCall& call, const ToolOutcome& out) override {
      r_.emit_tool_event(call, out);
      r_.parts_.push_back(out.chat_part);
      // The arguments are attached to the part just pushed, so this line has to stay directly
      // behind that push.
      if (call.name == "task_complete") r_.parts_.back()["params"] = call.arguments;
      if (out.finish && call.name == "task_complete") return end(r_.finish(out.completion, true));
      // "plano" matches none of the named reasons in stop() and takes its last branch, the
      // rejected plan.
      if (out.end_run) return end(r_.stop("plano"));
      return Next::go_on;
    }

    // Stays empty while the run goes on; run() takes it after the loop returns.
    std::optional<RunResult> result;

   private:
    Next end(RunResult r) {
      result = std::move(r);
      return Next::stop;
    }

    TaskRun& r_;
    bool nudged_ = false;
  };

  // The critic's audit: a bounded number of turns, nudged towards the
  // verdict, which ends it.
  class AuditHooks final : public TurnHooks {
   public:
    explicit AuditHooks(TaskRun& run) : r_(run) {}

    Next prepare_request(int turn, ChatRequest& request) override {
      // Stops without setting `result`, which is how audit() knows that it must record the
      // fallback verdict.
      if (turn > kAuditMaxTurns) return Next::stop;
      r_.env_.control.checkpoint();
      r_.fit_context(request, false);
      r_.announce_turn(turn, kAuditMaxTurns, request);
      return Next::go_on;
    }

    bool refit_after_overflow(int /*turn*/, ChatRequest& request) override {
      r_.fit_context(request, true);
      return true;
    }

    StreamHandler stream(int turn) override { return r_.start_stream(turn, kAuditMaxTurns); }

    void after_answer(int /*turn*/, const ChatResult& answer) override { r_.account(answer); }

    Next after_text_only(const ChatResult& /*answer*/) override {
      // Unlike the task's run, the reminder can repeat; the turn limit is what bounds a critic
      // that keeps answering in plain text.
      r_.messages_.push_back(Message::user("Registre o veredito com critic_verdict."));
      return Next::go_on;
    }

    Next after_tool(const ToolCall& call, const ToolOutcome& out) override {
      // The verdict is recorded as a turn by record_verdict() and returns before the tool event,
      // so it does not appear a second time as a step.
      if (out.finish && call.name == "critic_verdict") {
        result = r_.record_verdict(call.arguments);
        return Next::stop;
      }
      r_.emit_tool_event(call, out);
      return Next::go_on;
    }

    std::optional<RunResult> result;

   private:
    TaskRun& r_;
  };

  // This run's conversation as text, for a critic that did not see it.
  std::string transcript() const {
    // The system prompt is left out, since the critic has its own instructions. Each tool result
    // is held to 4000 bytes, while messages and call arguments go in whole, so long arguments
    // lengthen the critic's first request.
    std::string out;
    for (const auto& m : messages_) {
      if (m.role == "system") continue;
      if (m.role == "tool") {
        out += "RESULTADO DE " + m.tool_name + ": " + head(m.text, 4000) + "\n\n";
        continue;
      }
      out += (m.role == "user" ? "USUÁRIO: " : "AGENTE: ") + m.text + "\n";
      for (const auto& c : m.tool_calls) out += "  [" + c.name + "] " + c.arguments.dump() + "\n";
      out += "\n";
    }
    return out;
  }

  // The tools' descriptions and the instructions travel in every request:
  // on a small window a page of a file keeps to 40 % of what is left beside
  // them, so that a page read just before a call still fits in it.
  void fit_pages_beside(const ToolRegistry& registry) {
    ChatRequest fixed;
    fixed.tools = registry.specs();
    fixed.messages.push_back(messages_.front());
    const long long room = context_.request_budget(4096) - detail::estimate_tokens(fixed);
    // The fixed part can exceed the budget on a small window. The clamp to zero has to come before
    // the cast, as a negative number would turn into a huge unsigned one. A budget of 20000 tokens
    // with 5000 fixed leaves 15000, so pages of 18000 bytes.
    const auto fit = static_cast<std::size_t>(std::max<long long>(room, 0)) * 12 / 10;
    // Taking the smaller value means this step can lower the page size set in the constructor but
    // not raise it.
    tools_.page_bytes = std::min(tools_.page_bytes, std::max<std::size_t>(fit, 4000));
  }

  double elapsed() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

  void take_user_messages() {
    for (auto& m : env_.control.take_messages()) messages_.push_back(Message::user(std::move(m)));
  }

  // Makes the conversation fit the model's context before a call (harder
  // after the provider refused one as too long), and says so when it did.
  void fit_context(ChatRequest& request, bool harder) {
    // The room for the answer is settled first, because the fit below has to leave that much of
    // the window free.
    request.max_tokens = context_.answer_room(request.max_tokens);
    const Fitting f = context_.fit(
        messages_, request.tools, request.max_tokens,
        [this](const std::string& transcript) { return summarise(transcript); }, harder);
    // The request is filled from messages_ after the fit, so what was folded stays folded in later
    // turns too. The estimate is taken last, over exactly what will be sent.
    request.messages = messages_;
    last_estimate_ = detail::estimate_tokens(request);
    if (!f.changed()) return;
    const std::string line = compaction_line(f);
    env_.events.emit({{"tool_name", markers::kMemoryCompacted},
                      {"status", "done"},
                      {"verb_human", line},
                      {"detail",
                       {{"tokens_antes", f.tokens_before},
                        {"tokens_depois", f.tokens_after},
                        {"resultados_resumidos", f.results_recorded},
                        {"etapas_condensadas", f.turns_summarised},
                        {"resultados_cortados", f.results_cut},
                        {"apos_recusa_do_provedor", harder}}}});
  }

  // The working memory, written by the run's own model in a call of its own.
  std::string summarise(const std::string& transcript) {
    ChatRequest req;
    req.messages = {Message::system(kSummaryInstructions), Message::user(transcript)};
    req.max_tokens = context_.answer_room(2048);
    req.reasoning = false;
    ChatResult r;
    try {
      r = provider_.chat(req, {}, [this] { return env_.control.cancelled(); });
    } catch (const ProviderError& e) {
      // A cancellation has to travel on to run() or audit(); the fallback below would otherwise
      // let the run continue after the user stopped it.
      if (e.kind() == "cancelled") throw;
      // Without the model's summary the notes themselves stay, cut short:
      // the run goes on rather than ending on a failed side call.
      return "(resumo automático indisponível; anotações das etapas antigas)\n" +
             head(transcript,
                  std::max<std::size_t>(2000, static_cast<std::size_t>(context_.window()) / 3));
    }
    if (s_.metering) s_.metering->record(r.usage);
    // The tokens are counted but not a turn. There is no calibration here, because last_estimate_
    // does not describe this side request.
    perf_ = add_performance(perf_, r.usage, false);
    env_.events.update_task({{"performance", perf_}});
    return r.text;
  }

  // The turn's number and limits, and how full the model's context is.
  void announce_turn(int turn, int max_turns, const ChatRequest& request) {
    env_.events.emit({{"tool_name", markers::kTurn},
                      {"status", "running"},
                      {"verb_human", "Turno " + std::to_string(turn)},
                      {"detail",
                       {{"turn", turn},
                        {"max_turns", max_turns},
                        {"elapsed_seconds", std::floor(elapsed())},
                        {"max_task_seconds", max_seconds_}}}});
    const long long window = context_.window();
    const long long used = context_.tokens_of(request);
    env_.events.emit(
        {{"tool_name", markers::kContext},
         {"status", "running"},
         {"verb_human", ""},
         {"detail",
          {{"percentual_ocupado", std::min(100.0, std::round(1000.0 * static_cast<double>(used) /
                                                             static_cast<double>(window)) /
                                                      10.0)},
           {"tokens_estimados_atuais", used},
           {"teto_efetivo", window}}}});
  }

  // The text callbacks hold a reference to the emitter owned by stream_. They must not be called
  // once account() has released it or another start_stream() has replaced it.
  StreamHandler start_stream(int turn, int max_turns) {
    stream_ = std::make_unique<StreamEmitter>(env_.events, turn, max_turns);
    StreamEmitter& s = *stream_;
    return StreamHandler{[&s](const std::string& d) { s.text(d); },
                         [&s](const std::string& d) { s.thinking(d); }, [&s] { s.restart(); },
                         [this](const RetryNotice& n) { announce_retry(n); }};
  }

  // The wait before a call is tried again, as a step the user sees.
  void announce_retry(const RetryNotice& n) {
    // Sends what has streamed so far first, so the retry step appears after the text that came
    // before it.
    if (stream_) stream_->flush();
    env_.events.emit({{"tool_name", markers::kRetry},
                      {"status", "pending"},
                      {"verb_human", retry_line(n)},
                      {"detail",
                       {{"tentativa", n.next_attempt},
                        {"tentativas", n.max_attempts},
                        {"espera_ms", n.wait.count()},
                        {"causa", n.cause}}}});
  }

  // After every answer: the rest of the stream, the meter and the figures.
  void account(const ChatResult& r) {
    // The rest of the text goes out before the emitter is destroyed; later events of this turn
    // then follow the complete answer.
    if (stream_) stream_->flush();
    stream_.reset();
    if (s_.metering) s_.metering->record(r.usage);
    perf_ = add_performance(perf_, r.usage, true);
    env_.events.update_task({{"performance", perf_}});
    // Compares the estimate of the request with the input tokens the provider reported. The
    // pairing holds because fit_context() renews the estimate before each send, also when it
    // refits.
    context_.calibrate(last_estimate_, r.usage.input_tokens);
  }

  void emit_tool_event(const ToolCall& call, const ToolOutcome& out) {
    env_.events.emit({{"tool_name", call.name},
                      {"status", out.status},
                      {"verb_human", out.verb_human},
                      {"detail", out.event_detail}});
  }

  void flush_turn() {
    // Empty turns are not recorded, which lets callers flush before a question or an ending
    // without checking first.
    if (parts_.empty()) return;
    env_.events.add_turn("agent", parts_);
    parts_ = json::array();
  }

  // At a limit the user may give the run as much again; false means stop.
  bool extend(const std::string& marker) {
    Question q;
    q.tool_name = marker;
    const bool turns = marker == markers::kMaxTurnsExceeded;
    const bool credits = marker == markers::kCreditBudgetExceeded;
    if (credits) {
      const std::string budget = std::to_string(s_.metering->budget());
      q.question = "A tarefa chegou ao orçamento de " + budget + " créditos. Continuar por mais " +
                   budget + " créditos?";
    } else if (turns) {
      q.question = "A tarefa chegou ao limite de " + std::to_string(max_turns_) +
                   " turnos. Continuar por mais " + std::to_string(max_turns_) + "?";
    } else {
      q.question = "A tarefa chegou ao limite de " + std::to_string(max_seconds_ / 60) +
                   " minutos. Continuar por mais " + std::to_string(max_seconds_ / 60) +
                   " minutos?";
    }
    q.options = {"Continuar", "Parar aqui"};
    q.allow_free_text = false;
    flush_turn();
    // Pending parts are shown before this wait, and an answer other than the exact text
    // "Continuar" stops the run. Changing the option's text means changing this comparison too.
    if (env_.staging.ask(q) != "Continuar") return false;
    if (credits) {
      s_.metering->extend_budget();
    } else if (turns) {
      // The offer is the current limit again, so repeated consent doubles it: 40, 80, 160. Time
      // grows the same way, from 30 minutes to 60 to 120.
      max_turns_ *= 2;
    } else {
      max_seconds_ += max_seconds_;
    }
    return true;
  }

  // Ends a run early with an account of what was and was not delivered. `why` goes into the result
  // unchanged as the reason, and the branches below choose the words for the user.
  RunResult stop(const std::string& why) {
    json files = json::array();
    for (const auto& f : tools_.new_files) files.push_back(scope_.relative(f));
    // Rounded to the nearest minute, so 80 seconds count as 1 and 100 as 2. The clock started with
    // this TaskRun, and time spent waiting for the user is included.
    const int minutes = static_cast<int>(std::round(elapsed() / 60.0));
    std::string motivo;
    std::string por_que;
    if (why == "turnos") {
      motivo = "limite de turnos";
      por_que = "A tarefa usou os " + std::to_string(max_turns_) + " turnos permitidos.";
    } else if (why == "tempo") {
      motivo = "limite de tempo";
      por_que = "A tarefa chegou ao limite de " + std::to_string(max_seconds_ / 60) + " minutos.";
    } else if (why == "creditos") {
      motivo = "orçamento de créditos";
      por_que =
          "A tarefa usou o orçamento de " + std::to_string(s_.metering->budget()) + " créditos.";
    } else if (why == "saldo") {
      motivo = "créditos esgotados";
      por_que = "Seus créditos acabaram. Compre mais créditos para continuar.";
    } else {
      motivo = "plano rejeitado";
      por_que = "Você rejeitou o plano proposto.";
    }
    std::string entregue = tools_.changes > 0 ? "Alterações aprovadas foram aplicadas na pasta."
                                              : "Nenhuma alteração foi aplicada.";
    json parada{{"situacao", "A tarefa parou antes de terminar."},
                {"motivo", motivo},
                {"secoes",
                 {{"entregue", entregue},
                  {"nao_entregue", "A conclusão da tarefa não foi confirmada."},
                  {"por_que", por_que},
                  {"continuar", "Clique em Continuar ou escreva o que ajustar."}}},
                {"turnos", turns_run_},
                {"minutos", minutes},
                {"arquivos_novos", files}};
    // The stop notice joins whatever the turn had already gathered, and both go out together in
    // one flush.
    parts_.push_back({{"type", "parada"}, {"text", por_que}, {"parada", parada}});
    flush_turn();
    return RunResult{"partial", {{"reason", why}, {"verb_human", por_que}}};
  }

  RunResult provider_failure(const ProviderError& e) {
    const std::string text = human_provider_error(e);
    // Added to the parts already gathered, so text and tool results from before the failure are
    // kept and shown with the error.
    parts_.push_back({{"type", "model_error"}, {"text", text}, {"error_kind", e.kind()}});
    flush_turn();
    return RunResult{"error",
                     {{"reason", "backend_error"}, {"error_kind", e.kind()}, {"verb_human", text}}};
  }

  // Closes the turn, stores the criticality and may offer an audit. `verified` tells an explicit
  // task_complete from a run that merely ended in text. The status is "done" even when the critic
  // rejects the work; that outcome is in critic_approved.
  RunResult finish(const json& completion, bool verified) {
    flush_turn();
    json fields = json::object();
    if (completion.contains("criticidade")) fields["criticidade"] = completion["criticidade"];
    if (completion.contains("criticidade_motivo")) {
      fields["criticidade_motivo"] = completion["criticidade_motivo"];
    }
    if (!fields.empty()) env_.events.update_task(fields);
    json detail{{"completion_verified", verified}};
    // The type is checked because these are the model's arguments: a criticality that is not a
    // string becomes empty and leads to no audit question.
    const std::string crit = completion.value("criticidade", json()).is_string()
                                 ? completion["criticidade"].get<std::string>()
                                 : std::string();
    if (crit == "media" || crit == "alta") {
      const long long tokens = perf_.value("total_tokens", 0LL);
      Question q;
      q.tool_name = markers::kCriticGate;
      q.question =
          std::string("Risco ") + (crit == "alta" ? "alto" : "médio") +
          ": rodar a auditoria independente agora? Ela relê as fontes e gasta cerca de " +
          std::to_string(std::max(1LL, std::llround(static_cast<double>(tokens) * 0.4 / 1000.0))) +
          " mil tokens.";
      q.options = {"Auditar agora", "Não auditar"};
      q.allow_free_text = false;
      if (env_.staging.ask(q) == "Auditar agora") {
        flush_turn();
        RunResult verdict = run_critic();
        // Approval with reservations counts as approved. If the user declines the audit the key
        // stays absent, which differs from false.
        detail["critic_approved"] = verdict.detail.value("verdict", "") != "reprovado";
        // An audit that failed has no verdict, and the empty string passes the comparison above,
        // so the status has to override it.
        if (verdict.status != "done") detail["critic_approved"] = false;
      }
    }
    detail["verb_human"] = "Tarefa concluída";
    return RunResult{"done", detail};
  }

  // The audit by the team's critic, or by the lead's model when no critic is
  // staffed; either way in a conversation that starts from the transcript.
  RunResult run_critic() {
    // The nested TaskRun has its own messages, limits and context, so the audit does not add to
    // this conversation. Without a critic it reuses the provider already open.
    if (!s_.critic) return TaskRun(env_, model_, provider_, factory_).audit(transcript());
    std::unique_ptr<Provider> critic;
    try {
      // A critic profile that cannot be used raises here. The exception becomes an audit error, so
      // finish() can still report the task as done.
      critic = factory_(*s_.critic);
    } catch (const std::exception& e) {
      env_.events.add_turn("agent", json::array({{{"type", "model_error"},
                                                  {"text",
                                                   "**Auditoria independente** não concluída: o "
                                                   "perfil do crítico não pode ser usado: " +
                                                       std::string(e.what())},
                                                  {"error_kind", "other"}}}));
      return RunResult{"error", {{"reason", "backend_error"}, {"error_kind", "other"}}};
    }
    // `critic` owns the provider that the nested run holds by reference; it lives until this
    // function returns, after the audit has ended.
    return TaskRun(env_, *s_.critic, *critic, factory_).audit(transcript());
  }

  RunResult record_verdict(const json& args) {
    std::string verdict = args.value("verdict", "");
    if (verdict != "aprovado" && verdict != "aprovado_com_ressalvas" && verdict != "reprovado") {
      // An unknown or missing verdict becomes the middle one. This also guarantees that names.at()
      // below finds its key instead of throwing.
      verdict = "aprovado_com_ressalvas";
    }
    static const std::map<std::string, std::string> names{
        {"aprovado", "aprovado"},
        {"aprovado_com_ressalvas", "aprovado com ressalvas"},
        {"reprovado", "reprovado"}};
    const std::string text = "**Auditoria independente** — veredito: " + names.at(verdict) +
                             "\n\n" + args.value("justificativa", std::string());
    env_.events.add_turn("agent", json::array({{{"type", "text"}, {"text", text}}}));
    env_.events.update_task({{"verdict", verdict}, {"performance", perf_}});
    return RunResult{"done", {{"verdict", verdict}}};
  }

  RunEnv& env_;
  // Refers to the settings inside env, so env must outlive the run. Limits that can grow are
  // copied into max_turns_ and max_seconds_.
  const RunSettings& s_;
  const ModelProfile& model_;
  Provider& provider_;
  const ProviderFactory& factory_;
  // Declared before tools_ on purpose: members are built in this order, and tools_ receives a
  // reference to the finished scope.
  ScopeGuard scope_;
  ToolContext tools_;
  json perf_;
  Clock::time_point started_;
  int max_turns_;
  int max_seconds_;
  int turns_run_ = 0;
  ContextKeeper context_;
  long long last_estimate_ = 0;  // of the request just sent
  std::vector<Message> messages_;
  // Parts of the turn not yet shown to the user; flush_turn() sends and empties them.
  json parts_ = json::array();
  std::unique_ptr<StreamEmitter> stream_;  // the answer streaming now
};

}  // namespace

Agent::Agent(ProviderFactory factory) : factory_(std::move(factory)) {
  // Tests the member and not the parameter, which has been moved from. An empty factory is
  // replaced by the standard one, so the later calls have something to call.
  if (!factory_) {
    factory_ = [](const ModelProfile& p) { return make_provider(p); };
  }
}

namespace {

// Returns null when the factory throws, after showing the reason as a turn and filling `failure`.
// On success `failure` is left untouched, so callers have to test the pointer first.
std::unique_ptr<Provider> provider_or_error(const ProviderFactory& f, const ModelProfile& profile,
                                            const char* whose, RunEnv& env, RunResult& failure) {
  try {
    return f(profile);
  } catch (const std::exception& e) {
    const std::string text = std::string(whose) + " não pode ser usado: " + e.what();
    env.events.add_turn(
        "agent", json::array({{{"type", "model_error"}, {"text", text}, {"error_kind", "other"}}}));
    failure = RunResult{
        "error", {{"reason", "backend_error"}, {"error_kind", "other"}, {"verb_human", text}}};
    return nullptr;
  }
}

}  // namespace

RunResult Agent::run(RunEnv& env) const {
  RunResult failure;
  const ModelProfile& lead = env.settings.profile;
  auto provider = provider_or_error(factory_, lead, "O perfil de modelo ativo", env, failure);
  if (!provider) return failure;
  // TaskRun keeps references to the provider, the profile and the factory; all three outlive this
  // temporary.
  return TaskRun(env, lead, *provider, factory_).run();
}

RunResult Agent::audit(RunEnv& env) const {
  RunResult failure;
  // Without a critic on the team the lead's own profile does the audit, and the error text below
  // names whichever profile was used.
  const ModelProfile& critic = env.settings.critic ? *env.settings.critic : env.settings.profile;
  auto provider = provider_or_error(
      factory_, critic, env.settings.critic ? "O perfil do crítico" : "O perfil de modelo ativo",
      env, failure);
  if (!provider) return failure;
  std::string transcript;
  for (const auto& h : env.settings.history) {
    // Built from the saved history, which supplies a role and a text here, so tool calls and
    // results are not included as they are in TaskRun::transcript(). Roles other than "user" are
    // labelled as the agent.
    transcript += (h.role == "user" ? "USUÁRIO: " : "AGENTE: ") + h.text + "\n\n";
  }
  return TaskRun(env, critic, *provider, factory_).audit(transcript);
}

}  // namespace zavo::engine
