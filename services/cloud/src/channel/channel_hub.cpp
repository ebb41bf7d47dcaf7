#include "channel/channel_hub.hpp"

#include <stdexcept>

#include "channel/remote_links.hpp"
#include "util/crypto.hpp"
#include "zavo/encoding.hpp"
#include "zavo/log.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::cloud {

namespace {

constexpr auto kCallTimeout = std::chrono::seconds(60);
constexpr int kCommandSeconds = 120;  // a task's terminal command, at most
const char* const kLinkDown = "O Zavo deste computador não está conectado.";

bool flag(const json& answer, const char* name) {
  auto it = answer.find(name);
  return it != answer.end() && it->is_boolean() && it->get<bool>();
}

// Files of the user's machine, reached over the worker link. Text goes as
// UTF-8 so that the worker's data protection applies on the way, with the
// file's own encoding beside it when that is not UTF-8; other bytes as Base64.
class ChannelFileAccess final : public FileAccess {
 public:
  // Sends one request to the worker and returns its `resultado`.
  using Call = std::function<json(json, std::chrono::milliseconds)>;
  explicit ChannelFileAccess(Call call) : call_(std::move(call)) {}

  std::optional<std::string> read(const std::string& path) override {
    ProtectionFindings ignored;
    return read_noting(path, ignored);
  }

  std::optional<std::string> read_noting(const std::string& path,
                                         ProtectionFindings& found) override {
    json r;
    try {
      r = call_(json{{"op", "ler"}, {"caminho", path}}, kCallTimeout);
    } catch (const ChannelError& e) {
      if (e.status() == 404) return std::nullopt;
      throw;
    }
    found.documento_sensivel = flag(r, "documento_sensivel");
    found.ner_indisponivel = flag(r, "ner_indisponivel");
    found.sob_protecao = flag(r, "protegido") || flag(r, "protecao_ativa");
    std::string content = r.value("conteudo", "");
    if (r.value("codificacao", "utf8") != "base64") {
      // Back to the file's own bytes, so that what the service compares and
      // stores is the file as it is.
      const auto encoding = text::encoding_named(r.value("codificacao_texto", ""));
      return encoding ? text::encode(content, *encoding).bytes : content;
    }
    auto bytes = encoding::from_base64(content);
    if (!bytes) throw std::runtime_error("resposta inválida do Zavo deste computador");
    return *bytes;
  }

  // Read and masked on the user's machine: the document's bytes stay there.
  std::optional<json> read_document(const std::string& path, const json& request,
                                    ProtectionFindings& found) override {
    json r;
    try {
      r = call_(json{{"op", "ler_documento"}, {"caminho", path}, {"selecao", request}},
                kCallTimeout);
    } catch (const ChannelError& e) {
      if (e.status() == 404) return std::nullopt;
      // A worker that cannot read documents (an older one, or a system
      // without the libraries): the caller falls back to the file's bytes,
      // which a protected folder only gives back marked as such.
      if (e.status() == 501 || std::string_view(e.what()).rfind("Operação desconhecida", 0) == 0) {
        return json{{"documento", false}};
      }
      throw;
    }
    found.documento_sensivel = flag(r, "documento_sensivel");
    found.ner_indisponivel = flag(r, "ner_indisponivel");
    found.sob_protecao = flag(r, "protegido") || flag(r, "protecao_ativa");
    return r;
  }

  // A piece of the file, read and masked on the user's machine; a worker
  // that does not know pieces yet sends the whole file instead.
  std::optional<text::Slice> read_slice_noting(const std::string& path, std::uint64_t offset,
                                               std::size_t max_bytes,
                                               ProtectionFindings& found) override {
    json r;
    try {
      r = call_(
          json{{"op", "ler_trecho"}, {"caminho", path}, {"inicio", offset}, {"tamanho", max_bytes}},
          kCallTimeout);
    } catch (const ChannelError& e) {
      if (e.status() == 404) return std::nullopt;
      if (e.status() == 400 &&
          std::string(e.what()).find("Operação desconhecida") != std::string::npos) {
        return FileAccess::read_slice_noting(path, offset, max_bytes, found);
      }
      throw;
    }
    found.documento_sensivel = flag(r, "documento_sensivel");
    found.ner_indisponivel = flag(r, "ner_indisponivel");
    found.sob_protecao = flag(r, "protegido") || flag(r, "protecao_ativa");
    text::Slice s;
    s.is_text = flag(r, "texto");
    s.text = r.value("conteudo", "");
    s.begin = r.value("inicio", std::uint64_t{0});
    s.end = r.value("fim", std::uint64_t{0});
    s.size = r.value("tamanho_total", std::uint64_t{0});
    s.encoding =
        text::encoding_named(r.value("codificacao_texto", "utf-8")).value_or(text::Encoding::utf8);
    s.crlf = flag(r, "crlf");
    return s;
  }

  std::optional<std::string> protect_text(const std::string& path, const std::string& text,
                                          ProtectionFindings& found) override {
    json r;
    try {
      r = call_(json{{"op", "proteger_texto"}, {"caminho", path}, {"texto", text}}, kCallTimeout);
    } catch (const ChannelError& e) {
      // An older worker cannot mask it: the text must not go on unmasked.
      if (e.status() == 400 &&
          std::string(e.what()).find("Operação desconhecida") != std::string::npos) {
        throw std::runtime_error(
            "o Zavo deste computador não sabe proteger este texto; atualize-o e tente de novo");
      }
      throw;
    }
    found.ner_indisponivel = flag(r, "ner_indisponivel");
    found.sob_protecao = flag(r, "protegido");
    if (!r.contains("texto") || !r["texto"].is_string()) {
      throw std::runtime_error("resposta inválida do Zavo deste computador");
    }
    return r["texto"].get<std::string>();
  }

  void write_atomic(const std::string& path, const std::string& bytes) override {
    ProtectionFindings ignored;
    write_atomic_noting(path, bytes, ignored);
  }

  void write_atomic_noting(const std::string& path, const std::string& bytes,
                           ProtectionFindings& found) override {
    json request{{"op", "escrever"}, {"caminho", path}};
    if (auto decoded = text::decode(bytes)) {
      request["codificacao"] = "utf8";
      request["conteudo"] = std::move(decoded->text);
      if (decoded->encoding != text::Encoding::utf8) {
        request["codificacao_texto"] = text::name_of(decoded->encoding);
      }
    } else {
      request["codificacao"] = "base64";
      request["conteudo"] = encoding::to_base64(bytes);
    }
    json r = call_(std::move(request), kCallTimeout);
    found.chaves_sem_valor.clear();
    if (auto it = r.find("chaves_sem_valor"); it != r.end() && it->is_array()) {
      for (const auto& key : *it) {
        if (key.is_string()) found.chaves_sem_valor.push_back(key.get<std::string>());
      }
    }
  }

  // Rendered on the user's machine, where the placeholders of the request
  // get their values back; only the written bytes' size and hash return.
  std::string write_document_noting(const std::string& path, const json& request,
                                    const std::string& /*rendered*/,
                                    ProtectionFindings& found) override {
    json r;
    try {
      r = call_(json{{"op", "gerar_documento"}, {"caminho", path}, {"documento", request}},
                kCallTimeout);
    } catch (const ChannelError& e) {
      if (e.status() == 501 || std::string_view(e.what()).rfind("Operação desconhecida", 0) == 0) {
        throw std::runtime_error(
            "o Zavo deste computador não gera documentos; atualize-o para gravar este arquivo");
      }
      throw;
    }
    found.chaves_sem_valor.clear();
    if (auto it = r.find("chaves_sem_valor"); it != r.end() && it->is_array()) {
      for (const auto& key : *it) {
        if (key.is_string()) found.chaves_sem_valor.push_back(key.get<std::string>());
      }
    }
    std::string hash = r.value("sha256", "");
    if (hash.size() != 64) throw std::runtime_error("resposta inválida do Zavo deste computador");
    return hash;
  }

  void remove(const std::string& path) override {
    call_(json{{"op", "apagar"}, {"caminho", path}}, kCallTimeout);
  }

  // A rename where the file is: the bytes need not cross the link twice.
  void move(const std::string& from, const std::string& to) override {
    call_(json{{"op", "mover"}, {"origem", from}, {"destino", to}}, kCallTimeout);
  }

  std::vector<FileEntry> list(const std::string& dir) override {
    json r = call_(json{{"op", "listar"}, {"caminho", dir}}, kCallTimeout);
    std::vector<FileEntry> out;
    if (!r.contains("entries") || !r["entries"].is_array()) return out;
    for (const auto& e : r["entries"]) {
      if (!e.is_object()) continue;
      FileEntry fe;
      fe.name = e.value("name", "");
      fe.path = e.value("path", "");
      fe.is_dir = e.value("type", "") == "dir";
      fe.size = e.value("size", std::uintmax_t{0});
      out.push_back(std::move(fe));
    }
    return out;
  }

  void make_dir(const std::string& path) override {
    call_(json{{"op", "mkdir"}, {"caminho", path}}, kCallTimeout);
  }

  [[nodiscard]] bool runs_commands() const override { return true; }

  CommandOutput run_command(const std::string& command, const std::string& cwd) override {
    // The worker ends the command at its own time limit; the call waits a
    // little longer so that the answer, not a time-out, reports it.
    json r = call_(
        json{
            {"op", "executar"}, {"comando", command}, {"cwd", cwd}, {"timeout_s", kCommandSeconds}},
        std::chrono::seconds(kCommandSeconds + 15));
    CommandOutput out;
    out.exit_code =
        r.contains("codigo") && r["codigo"].is_number_integer() ? r["codigo"].get<int>() : -1;
    out.output = r.value("saida", "");
    const std::string errors = r.value("erros", "");
    if (!errors.empty()) {
      if (!out.output.empty() && out.output.back() != '\n') out.output += '\n';
      out.output += errors;
    }
    if (r.value("tempo_esgotado", false)) {
      if (!out.output.empty() && out.output.back() != '\n') out.output += '\n';
      out.output += "(tempo esgotado: o comando foi encerrado após " +
                    std::to_string(kCommandSeconds) + " s)";
    }
    return out;
  }

 private:
  Call call_;
};

}  // namespace

json WorkerLink::call(json request, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!open_) throw std::runtime_error(kLinkDown);
  std::string id = std::to_string(next_id_++);
  request["id"] = id;
  lock.unlock();
  if (!send_(request.dump())) throw std::runtime_error(kLinkDown);
  lock.lock();
  bool got = cv_.wait_for(lock, timeout, [&] { return answers_.contains(id) || !open_; });
  if (!answers_.contains(id)) {
    throw std::runtime_error(got ? kLinkDown : "O Zavo deste computador não respondeu a tempo.");
  }
  json answer = std::move(answers_[id]);
  answers_.erase(id);
  if (!answer.value("ok", false)) {
    int status = answer.contains("status") && answer["status"].is_number_integer()
                     ? answer["status"].get<int>()
                     : 500;
    std::string erro = answer.contains("erro") && answer["erro"].is_string()
                           ? answer["erro"].get<std::string>()
                           : std::string("recusado pelo Zavo deste computador");
    throw ChannelError(status, erro);
  }
  return answer.contains("resultado") ? answer["resultado"] : json::object();
}

void WorkerLink::on_message(std::string_view text) {
  json msg = json::parse(text, nullptr, false);
  if (!msg.is_object() || !msg.contains("id")) return;
  std::string id = msg["id"].is_string() ? msg["id"].get<std::string>() : msg["id"].dump();
  std::lock_guard lock(mutex_);
  if (id.empty() || id.size() > 20) return;
  answers_[id] = std::move(msg);
  if (answers_.size() > 1000) answers_.erase(answers_.begin());  // answers nobody waits for
  cv_.notify_all();
}

void WorkerLink::closed() {
  std::lock_guard lock(mutex_);
  open_ = false;
  cv_.notify_all();
}

bool WorkerLink::is_open() {
  std::lock_guard lock(mutex_);
  return open_;
}

void ChannelHub::attach(const std::string& user_id, std::shared_ptr<WorkerLink> link) {
  std::shared_ptr<WorkerLink> old;
  {
    std::lock_guard lock(mutex_);
    old = links_[user_id];
    links_[user_id] = std::move(link);
  }
  if (old) old->closed();
  if (remote_ != nullptr) remote_->linked_here(user_id);
  log::info("worker_linked", {{"user_id", user_id}});
  if (on_change_) on_change_(user_id);
}

void ChannelHub::detach(const std::string& user_id, const std::shared_ptr<WorkerLink>& link) {
  {
    std::lock_guard lock(mutex_);
    auto it = links_.find(user_id);
    if (it == links_.end() || it->second != link) return;
    links_.erase(it);
  }
  if (remote_ != nullptr) remote_->unlinked_here(user_id);
  log::info("worker_unlinked", {{"user_id", user_id}});
  if (on_change_) on_change_(user_id);
}

std::shared_ptr<WorkerLink> ChannelHub::local_link(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  auto it = links_.find(user_id);
  return it != links_.end() && it->second->is_open() ? it->second : nullptr;
}

bool ChannelHub::linked(const std::string& user_id) {
  return local_link(user_id) != nullptr || (remote_ != nullptr && remote_->held_elsewhere(user_id));
}

std::shared_ptr<FileAccess> ChannelHub::files_for(const std::string& user_id) {
  if (auto link = local_link(user_id)) {
    return std::make_shared<ChannelFileAccess>(
        [link](json request, std::chrono::milliseconds timeout) {
          return link->call(std::move(request), timeout);
        });
  }
  if (remote_ != nullptr && remote_->held_elsewhere(user_id)) {
    return std::make_shared<ChannelFileAccess>(
        [remote = remote_, user_id](const json& request, std::chrono::milliseconds timeout) {
          return remote->call(user_id, request, timeout);
        });
  }
  return direct_files(user_id);
}

std::shared_ptr<LocalFileAccess> ChannelHub::direct_files(const std::string& user_id) const {
  if (required()) return nullptr;
  auto roots = direct_.for_user(user_id);
  if (roots.empty()) return nullptr;
  return std::make_shared<LocalFileAccess>(std::move(roots), direct_.excluded());
}

}  // namespace zavo::cloud
