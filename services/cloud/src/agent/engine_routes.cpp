#include "agent/engine_routes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "agent/analysis_store.hpp"
#include "agent/engine_runner.hpp"
#include "analysis_store.hpp"
#include "engine_runner.hpp"
#include "util/text.hpp"
#include "zavo/engine/analysis.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

constexpr std::size_t kMaxImages = 4;
// 6 MB of image in Base64.
constexpr std::size_t kMaxImageBytes = std::size_t{6} * 1024 * 1024;
constexpr std::size_t kMaxImageBase64 = (kMaxImageBytes + 2) / 3 * 4;
constexpr std::size_t kMaxText = 100'000;
// A message's body: its images plus room for the text, escaped, and the fields.
constexpr std::size_t kMaxMessageBody = kMaxImages * kMaxImageBase64 + (std::size_t{1} << 20);

const std::array<const char*, 3> kReasoning{"rapido", "normal", "cuidadoso"};

const char* const kAnalysisNotice =
    "A análise conversa sobre os arquivos desta pasta **sem a proteção de dados** do modo "
    "Tarefa: o que você escreve e o que o Zavo lê vai ao modelo como está. Nada é alterado "
    "na pasta.";

struct Ctx {
  AccountService& accounts;
  Database& db;
  ScopeStore& scopes;
  FileRouter& files;
  std::string service_key;
  AnalysisStore analyses;
  std::function<std::optional<engine::ModelProfile>(const std::string&)> profile;
  std::function<std::shared_ptr<engine::Metering>(const std::string&, const std::string&)> metering;

  [[nodiscard]] std::optional<engine::ModelProfile> analysis_profile(
      const std::string& user) const {
    return profile ? profile(user) : profile_from_db(db, service_key, user, std::nullopt);
  }
};

// The analysis reads the user's files through the same path as a task does,
// confined to the work folder; it has no way to change them.
class AnalysisFiles final : public engine::Workspace {
 public:
  AnalysisFiles(Ctx& c, std::string user) : c_(c), user_(std::move(user)) {}

  std::optional<std::string> read(const std::string& path) override {
    return access()->read(confine_to_scope(c_.scopes, user_, path));
  }
  // Read where the file is, like a task's: masked on the user's machine.
  std::optional<json> read_document(const std::string& path, const json& request) override {
    ProtectionFindings ignored;
    return access()->read_document(confine_to_scope(c_.scopes, user_, path), request, ignored);
  }
  std::vector<engine::FileInfo> list(const std::string& dir) override {
    std::vector<engine::FileInfo> out;
    for (const auto& e : access()->list(confine_to_scope(c_.scopes, user_, dir))) {
      out.push_back({e.name, e.path, e.is_dir, e.size});
    }
    return out;
  }
  engine::ShellResult run_shell(const std::string&, const std::string&) override {
    throw std::runtime_error("a análise não executa comandos");
  }

 private:
  std::shared_ptr<FileAccess> access() {
    auto f = c_.files.files_for(user_);
    if (!f) {
      throw std::runtime_error(
          "a pasta está no computador do usuário e o Zavo local não está conectado agora");
    }
    return f;
  }

  Ctx& c_;
  std::string user_;
};

// One answer of the analysis, produced on its own thread and written as JSON
// lines. The exchange is stored once the transport is done with it: whole
// when the client read it to the end; else only the text the client was
// written, marked as interrupted, the model's call being cancelled with it.
class AnalysisAnswer final {
 public:
  AnalysisAnswer(std::shared_ptr<Ctx> c, std::string user, engine::AnalysisRequest req,
                 json question)
      : c_(std::move(c)),
        user_(std::move(user)),
        req_(std::move(req)),
        question_(std::move(question)) {}

  ~AnalysisAnswer() { join(); }
  AnalysisAnswer(const AnalysisAnswer&) = delete;
  AnalysisAnswer& operator=(const AnalysisAnswer&) = delete;

  void start(std::function<void(std::string)> write, std::function<void()> close) {
    worker_ = std::thread([this, write = std::move(write), close = std::move(close)] {
      try {
        AnalysisFiles files(*c_, user_);
        engine::answer_analysis(
            req_, files,
            [&](const json& chunk) {
              send(chunk, write);
              return !gone_.load();
            },
            [this] { return gone_.load(); });
      } catch (const std::exception& e) {
        log::error("analysis_failed", {{"error", e.what()}});
        send(json{{"tipo", "erro"}, {"texto", "A análise falhou; tente de novo."}}, write);
      }
      // the answer's use is settled before the client hears the end of it
      req_.metering.reset();
      {
        std::lock_guard lock(mutex_);
        finished_ = !gone_.load();
      }
      close();
    });
  }

  // Told, in order, how many bytes of the lines given to `write` reached the
  // client's connection (heartbeats not counted): what a client that left got.
  void written(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    written_ += bytes;
    while (!unwritten_.empty() && unwritten_.front().bytes <= written_) {
      written_ -= unwritten_.front().bytes;
      seen_ += unwritten_.front().text;
      unwritten_.pop_front();
    }
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
    }
    join();
    store();
  }

 private:
  struct Line {
    std::size_t bytes;
    std::string text;  // the answer's text it carries
  };

  void send(const json& chunk, const std::function<void(std::string)>& write) {
    std::string line = chunk.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    const std::string tipo = chunk.value("tipo", "");
    {
      std::lock_guard lock(mutex_);
      if (tipo == "fim") creditos_ = chunk.value("creditos", std::int64_t{0});
      unwritten_.push_back({line.size(), tipo == "texto" ? chunk.value("texto", "") : ""});
    }
    write(std::move(line));
  }

  void join() {
    std::lock_guard lock(join_mutex_);
    if (worker_.joinable()) worker_.join();
  }

  void store() {
    json answer{{"role", "assistant"}};
    std::int64_t creditos = 0;
    {
      std::lock_guard lock(mutex_);
      if (stored_) return;
      stored_ = true;
      answer["content"] = trim(seen_);
      if (!finished_ || !unwritten_.empty()) answer["interrompida"] = true;
      creditos = creditos_;
    }
    if (answer["content"].get_ref<const std::string&>().empty()) return;
    try {
      c_->analyses.append(user_, question_, answer, creditos);
    } catch (const std::exception& e) {
      log::error("analysis_not_stored", {{"error", e.what()}});
    }
  }

  std::shared_ptr<Ctx> c_;
  std::string user_;
  engine::AnalysisRequest req_;
  json question_;
  std::atomic<bool> gone_{false};
  std::mutex mutex_;  // what was sent and what reached the client
  std::deque<Line> unwritten_;
  std::size_t written_ = 0;  // bytes of unwritten_.front() already written
  std::string seen_;
  std::int64_t creditos_ = 0;
  bool finished_ = false;  // the answer ended before the client left
  bool stored_ = false;
  std::mutex join_mutex_;
  std::thread worker_;
};

constexpr auto kKeepAlive = std::chrono::seconds(15);
// How soon a client that left is noticed while the answer is quiet, so that
// the model's stream stops with it.
constexpr auto kGonePoll = std::chrono::milliseconds(250);

// Writes an answer produced on its own thread into the connection: the
// answer's writer may be called on any thread, the socket is written only
// here. Blank lines keep the connection alive while the model is silent.
void pump(AnalysisAnswer& answer, http::StreamWriter& out) {
  struct Queue {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> items;
    bool closed = false;
  };
  auto q = std::make_shared<Queue>();
  answer.start(
      [q](std::string chunk) {
        std::lock_guard lock(q->mutex);
        q->items.push_back(std::move(chunk));
        q->cv.notify_one();
      },
      [q] {
        std::lock_guard lock(q->mutex);
        q->closed = true;
        q->cv.notify_one();
      });
  const std::string heartbeat = "\n";
  bool ok = out.write(heartbeat);
  auto next_heartbeat = std::chrono::steady_clock::now() + kKeepAlive;
  while (ok) {
    std::deque<std::string> batch;
    bool closed = false;
    {
      std::unique_lock lock(q->mutex);
      q->cv.wait_for(lock, kGonePoll, [&] { return !q->items.empty() || q->closed; });
      batch.swap(q->items);
      closed = q->closed;
    }
    // A client that left is written nothing more: what it was written is what it got.
    if (out.client_gone()) break;
    const auto now = std::chrono::steady_clock::now();
    if (batch.empty() && !closed) {
      if (now >= next_heartbeat) {
        ok = out.write(heartbeat);
        next_heartbeat = now + kKeepAlive;
      }
      continue;
    }
    std::string joined;
    for (auto& b : batch) joined += b;
    ok = out.write(joined);
    if (ok) answer.written(joined.size());
    next_heartbeat = now + kKeepAlive;
    if (closed) break;
  }
  answer.stop();
}

std::vector<std::string> checked_images(const json& body) {
  std::vector<std::string> out;
  auto it = body.find("imagens");
  if (it == body.end() || it->is_null()) return out;
  if (!it->is_array()) throw http::HttpError(400, "Campo inválido: imagens.");
  if (it->size() > kMaxImages) throw http::HttpError(400, "No máximo 4 imagens por mensagem.");
  for (const auto& img : *it) {
    if (!img.is_string() || img.get_ref<const std::string&>().empty()) {
      throw http::HttpError(400, "Campo inválido: imagens.");
    }
    if (img.get_ref<const std::string&>().size() > kMaxImageBase64) {
      throw http::HttpError(413,
                            "Uma das imagens passa de 6 MB — reduza a imagem antes de anexar.");
    }
    out.push_back(img.get<std::string>());
  }
  return out;
}

void register_analysis(http::Router& r, const std::shared_ptr<Ctx>& c) {
  r.add("GET", "/api/conversa", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    auto profile = c->analysis_profile(u.id);
    return http::json_response(json{
        {"aviso", kAnalysisNotice},
        {"mensagens", c->analyses.current_messages(u.id)},
        {"modos", json::array()},
        {"modo_padrao", nullptr},
        {"raciocinio_disponivel", profile.has_value()},
        {"pesquisa_disponivel", profile && engine::analysis_search_available(*profile)},
    });
  });
  r.add("DELETE", "/api/conversa", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    c->analyses.archive(u.id);
    return http::json_response({{"ok", true}});
  });
  r.add("GET", "/api/conversa/historico", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    return http::json_response(
        json{{"conversas", c->analyses.history(u.id, req.query_value("q").value_or(""))}});
  });
  r.add("GET", "/api/conversa/historico/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    auto messages = c->analyses.read(u.id, req.params.at("id"));
    if (!messages) throw http::HttpError(404, "Análise não encontrada.");
    return http::json_response(json{{"tela", *messages}});
  });
  r.add("DELETE", "/api/conversa/historico/{id}", [c](const http::Request& req) {
    auto u = c->accounts.require_user(req);
    if (!c->analyses.remove(u.id, req.params.at("id")))
      throw http::HttpError(404, "Análise não encontrada.");
    return http::json_response({{"ok", true}});
  });
  r.allow_body("POST", "/api/conversa/mensagem", kMaxMessageBody);
  r.add("POST", "/api/conversa/mensagem", [c](const http::Request& req) -> http::Reply {
    auto u = c->accounts.require_user(req);
    json body = http::parse_json_object(req);
    engine::AnalysisRequest a;
    a.texto = trim(http::optional_string(body, "texto").value_or(""));
    if (a.texto.size() > kMaxText) throw http::HttpError(413, "A mensagem é longa demais.");
    a.raciocinio = http::optional_string(body, "raciocinio").value_or("normal");
    if (std::find(kReasoning.begin(), kReasoning.end(), a.raciocinio) == kReasoning.end()) {
      throw http::HttpError(400, "Nível de raciocínio desconhecido: " + a.raciocinio + ".");
    }
    a.imagens = checked_images(body);
    a.pesquisa = http::optional_bool(body, "pesquisa").value_or(false);
    if (a.texto.empty() && a.imagens.empty()) {
      throw http::HttpError(400, "Escreva uma mensagem ou anexe uma imagem.");
    }
    auto profile = c->analysis_profile(u.id);
    if (!profile) {
      throw http::HttpError(
          409, "Nenhum perfil de modelo ativo — adicione e ative um perfil em Configurações.");
    }
    auto scope = c->scopes.get(u.id);
    if (!scope || scope->root_path.empty()) {
      throw http::HttpError(409, "Escolha uma pasta de trabalho para analisá-la.");
    }
    a.profile = *profile;
    a.scope_root = scope->root_path;
    a.allowed_paths = scope->allowed_paths;
    a.history = history_for_model(c->analyses.current_messages(u.id));
    // in package mode the answer is charged like a task's run
    if (c->metering) a.metering = c->metering(u.id, "");

    json question{{"role", "user"},
                  {"content", a.texto.empty() ? "O que você vê nesta imagem?" : a.texto}};
    if (!a.imagens.empty()) question["imagens"] = a.imagens.size();
    auto answer = std::make_shared<AnalysisAnswer>(c, u.id, std::move(a), std::move(question));
    http::StreamResponse res;
    res.headers["Content-Type"] = "application/x-ndjson";
    res.headers["Cache-Control"] = "no-store";
    res.produce = [answer](http::StreamWriter& out) { pump(*answer, out); };
    return res;
  });
}

}  // namespace

void register_engine_routes(http::Router& router, const EngineRouteDeps& deps) {
  auto c =
      std::make_shared<Ctx>(Ctx{deps.accounts, deps.db, deps.scopes, deps.files, deps.service_key,
                                AnalysisStore(deps.db), deps.profile, deps.metering});
  register_analysis(router, c);
}

}  // namespace zavo::cloud
