/*
 * Answers a question about a folder's files by running the model in a turn loop whose event sink
 * and staging do nothing or refuse. answer_analysis first turns away requests it can't serve, then
 * builds the provider, the tool context and the message list, and hands control to TurnLoop. The
 * loop calls back into AnswerHooks, which sends chunks through the same send wrapper and gathers
 * the answer and usage by reference. Two exceptions end a run early: ClientGone when the client
 * stops taking chunks, and ProviderError for cancels and provider failures. In both cases the text
 * gathered so far is returned.
 */
#include "zavo/engine/analysis.hpp"

#include "tools/registry.hpp"
#include "turn_loop.hpp"

namespace zavo::engine {

namespace {

constexpr int kMaxAnalysisTurns = 8;

// The analysis changes nothing: its tools only read, so these stay unused.
class NoEvents final : public EventSink {
 public:
  void emit(json) override {}
  void add_turn(const std::string&, const json&) override {}
  void update_task(const json&) override {}
};

// Throws instead of returning a decision or an answer, so a tool that tried to stage a change or
// ask something could not go on as if it had been accepted.
class NoStaging final : public Staging {
 public:
  Decision submit(const ChangeRequest&) override {
    throw detail::ToolError("a análise não altera arquivos");
  }
  std::string ask(const Question&) override {
    throw detail::ToolError("a análise não faz perguntas");
  }
};

class Stopper final : public RunControl {
 public:
  explicit Stopper(const CancelCheck& cancel) : cancel_(cancel) {}
  std::vector<std::string> take_messages() override { return {}; }
  // The kind "cancelled" matters: answer_analysis matches it to end without sending an error
  // chunk.
  void checkpoint() override {
    if (cancelled()) throw ProviderError("cancelled", 0, "Análise interrompida.");
  }
  // An empty check means the run can't be cancelled. The function is noexcept, so a check that
  // throws is caught here and read as a cancel.
  bool cancelled() const noexcept override {
    try {
      return cancel_ && cancel_();
    } catch (...) {
      return true;
    }
  }

 private:
  // Held by reference: the caller's check must outlive this object, which it does as an argument
  // of answer_analysis.
  const CancelCheck& cancel_;
};

// Thrown by send when emit returns false, to unwind from inside the turn loop; answer_analysis
// catches it and reports nothing.
class ClientGone : public std::exception {};

// The analysis answer: a few turns of reading, streamed to the client as
// text chunks and tool labels, until the model answers without a tool.
class AnswerHooks final : public detail::TurnHooks {
 public:
  AnswerHooks(const AnalysisRequest& req, const std::function<void(const json&)>& send,
              std::string& answer, bool search_on)
      : req_(req), send_(send), answer_(answer), search_on_(search_on) {}

  detail::Next prepare_request(int turn, ChatRequest& request) override {
    // With a limit of 8, turn 8 still goes out and turn 9 stops before its request.
    if (turn > kMaxAnalysisTurns) return detail::Next::stop;
    request.web_search = search_on_;
    // Any other value, empty included, leaves the request's reasoning setting as it came.
    if (req_.raciocinio == "rapido") request.reasoning = false;
    if (req_.raciocinio == "cuidadoso") request.reasoning = true;
    return detail::Next::go_on;
  }

  StreamHandler stream(int /*turn*/) override {
    return StreamHandler{[this](const std::string& d) {
                           answer_ += d;
                           send_({{"tipo", "texto"}, {"texto", d}});
                         },
                         {},
                         // A retried answer starts over in what is kept.
                         [this] { answer_.clear(); },
                         {}};
  }

  // Adds up usage over the turns, since one question may take several model calls, and records
  // each call in the metering when there is one.
  void after_answer(int /*turn*/, const ChatResult& r) override {
    total.input_tokens += r.usage.input_tokens;
    total.output_tokens += r.usage.output_tokens;
    if (req_.metering) req_.metering->record(r.usage);
  }

  detail::Next after_text_only(const ChatResult& /*answer*/) override { return detail::Next::stop; }

  void before_tool(const ToolCall& call, const detail::Tool* /*tool*/) override {
    send_({{"tipo", "ferramenta"}, {"rotulo", tool_label(call.name)}});
  }

  detail::Next after_tool(const ToolCall& /*call*/, const detail::ToolOutcome& /*out*/) override {
    return detail::Next::go_on;
  }

  // Read by answer_analysis once the loop has returned, for the closing chunk.
  Usage total;

 private:
  const AnalysisRequest& req_;
  const std::function<void(const json&)>& send_;
  std::string& answer_;
  bool search_on_;
};

}  // namespace

// Both conditions must hold: a profile that claims web search on another wire format still gets
// none.
bool analysis_search_available(const ModelProfile& profile) {
  return profile.supports_web_search && profile.wire_format == "anthropic";
}

std::string answer_analysis(const AnalysisRequest& req, Workspace& files,
                            const std::function<bool(const json&)>& emit, const CancelCheck& cancel,
                            const ProviderFactory& factory) {
  // Turns a false from emit into an exception, so the hooks needn't check each chunk they send.
  const std::function<void(const json&)> send = [&](const json& chunk) {
    if (!emit(chunk)) throw ClientGone();
  };
  std::string answer;
  try {
    // These refusals come before the provider is built, so they cost no model call; the client
    // gets one error chunk and the returned answer is empty.
    if (!req.imagens.empty() && !req.profile.supports_vision) {
      send({{"tipo", "erro"},
            {"texto", "O perfil de modelo ativo não lê imagens — escolha um perfil com visão."}});
      return answer;
    }
    if (req.metering && req.metering->balance_exhausted()) {
      send({{"tipo", "erro"},
            {"texto", "Seus créditos acabaram — compre mais créditos para continuar a análise."}});
      return answer;
    }
    std::unique_ptr<Provider> provider;
    try {
      // Building the provider has its own try because its failures may be of any standard
      // exception type, while the outer handlers know only ClientGone and ProviderError.
      provider = factory ? factory(req.profile) : make_provider(req.profile);
    } catch (const std::exception& e) {
      send({{"tipo", "erro"},
            {"texto", std::string("O perfil de modelo ativo não pode ser usado: ") + e.what()}});
      return answer;
    }
    NoEvents events;
    NoStaging staging;
    Stopper control(cancel);
    RunEnv env{events, staging, files, control, RunSettings{}};
    env.settings.autonomy = "ask_on_irreversible";
    ScopeGuard scope(req.scope_root, req.allowed_paths);
    detail::ToolContext tools(env, scope, [&factory](const ModelProfile& p) {
      return factory ? factory(p) : make_provider(p);
    });

    // The same flag drives the system prompt and the request, so the model is told about searching
    // only when the request allows it.
    const bool search_on = req.pesquisa && analysis_search_available(req.profile);
    std::vector<Message> messages;
    messages.push_back(Message::system(
        "Você é o Zavo em modo de análise: converse sobre os arquivos da pasta " + req.scope_root +
        " usando só as ferramentas de leitura; você não altera nada. Responda em "
        "português do Brasil, em Markdown, citando os arquivos usados." +
        (search_on ? " Você pode pesquisar na internet quando a pergunta precisar."
                   : std::string())));
    // Order matters: the system prompt, then the earlier conversation, then the new question last.
    for (const auto& m : req.history) messages.push_back(m);
    messages.push_back(
        Message::user(req.texto.empty() ? "O que você vê nesta imagem?" : req.texto, req.imagens));

    AnswerHooks hooks(req, send, answer, search_on);
    const detail::ToolRegistry registry = detail::analysis_registry();
    detail::TurnLoop(*provider, registry, tools, messages, cancel).run(hooks);
    // Reached only when the loop returns normally, so a cancelled or failed run sends no closing
    // chunk. Two turns of 1000+200 and 1500+300 tokens are reported as 3000.
    const Usage& total = hooks.total;
    // A profile of its own is billed by its provider, not in credits.
    send({{"tipo", "fim"},
          {"creditos", req.metering ? req.metering->used() : 0},
          {"tokens", total.input_tokens + total.output_tokens}});
  } catch (const ClientGone&) {
  } catch (const ProviderError& e) {
    if (e.kind() != "cancelled") {
      try {
        send({{"tipo", "erro"}, {"texto", e.what()}, {"error_kind", e.kind()}});
      } catch (const ClientGone&) {
      }
    }
  }
  return answer;
}

}  // namespace zavo::engine
