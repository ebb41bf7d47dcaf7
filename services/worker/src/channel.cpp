#include "channel.hpp"

#include <chrono>

#include "fs_ops.hpp"
#include "process.hpp"
#include "protection_engine.hpp"
#include "zavo/log.hpp"
#include "zavo/text_encoding.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr int kMaxParallelRequests = 16;
constexpr std::size_t kReadLimit = std::size_t{8} * 1024 * 1024;

std::string base64_encode(std::string_view data) {
  static const char* const kTable =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(data[i]) << 16) |
                 (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += {kTable[(v >> 18) & 63], kTable[(v >> 12) & 63], kTable[(v >> 6) & 63], kTable[v & 63]};
  }
  if (i < data.size()) {
    unsigned v = static_cast<unsigned char>(data[i]) << 16;
    if (i + 1 < data.size()) v |= static_cast<unsigned char>(data[i + 1]) << 8;
    out += {kTable[(v >> 18) & 63], kTable[(v >> 12) & 63]};
    out += i + 1 < data.size() ? kTable[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    int v = value(c);
    if (v < 0) throw http::HttpError(400, "Conteúdo base64 inválido.");
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::string string_field(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string()) {
    throw http::HttpError(400, std::string("Campo '") + name + "' ausente.");
  }
  return it->get<std::string>();
}
}  // namespace

std::string channel_url(const std::string& server) {
  const char* const invalid =
      "Endereço do serviço inválido: use https://host (ou http://127.0.0.1:porta neste "
      "computador).";
  std::string rest;
  bool secure = false;
  if (server.rfind("https://", 0) == 0) {
    rest = server.substr(8);
    secure = true;
  } else if (server.rfind("http://", 0) == 0) {
    rest = server.substr(7);
  } else {
    throw http::HttpError(400, invalid);
  }
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty() || rest.find_first_of(" \t\r\n/?#@") != std::string::npos) {
    throw http::HttpError(400, invalid);
  }
  // The link carries the user's token and files: in the clear only on this
  // machine's own loopback.
  if (!secure) {
    std::string host =
        rest.front() == '[' ? rest.substr(0, rest.find(']') + 1) : rest.substr(0, rest.rfind(':'));
    if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") {
      throw http::HttpError(400,
                            "Endereço do serviço inseguro: fora deste computador, use https://.");
    }
  }
  return std::string(secure ? "wss://" : "ws://") + rest + "/api/worker/canal";
}

Channel::Channel(FolderGuard& folders, FolderLister& lister, ProtectionService& protection,
                 WriteJournal& journal)
    : folders_(folders), lister_(lister), protection_(protection), journal_(journal) {}

Channel::~Channel() {
  leave();
  // Request threads hold references to this object; wait for them (bounded).
  for (int i = 0; i < 500 && running_requests_.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Channel::configure(const std::string& server, const std::string& token) {
  auto url = channel_url(server);
  std::string normalized = server;
  while (!normalized.empty() && normalized.back() == '/') normalized.pop_back();
  {
    // Every window of the interface sends its settings as it starts; dropping
    // a healthy link for the same settings would fail the service's requests
    // under way.
    std::lock_guard lock(mutex_);
    if (configured_ && server_ == normalized && token_ == token && error_.empty()) return;
  }
  stop_link();
  std::lock_guard lock(mutex_);
  server_ = normalized;
  token_ = token;
  configured_ = true;
  connected_ = false;
  error_.clear();
  auto generation = ++generation_;
  thread_ = std::thread([this, generation, url, token] { run(generation, url, token); });
  log::info("channel_configured", {{"servidor", server_}});
}

void Channel::leave() {
  stop_link();
  std::lock_guard lock(mutex_);
  configured_ = false;
  connected_ = false;
  server_.clear();
  token_.clear();
  error_.clear();
}

void Channel::stop_link() {
  std::thread old;
  std::shared_ptr<http::WebSocketClient> link;
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    old = std::move(thread_);
    link = link_;
  }
  wake_.notify_all();
  if (link) link->close();
  if (old.joinable()) old.join();
}

void Channel::run(std::uint64_t generation, const std::string& url, const std::string& token) {
  int backoff = 1;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_) return;
    }
    std::shared_ptr<http::WebSocketClient> link;
    std::string failure;
    bool refused = false;
    try {
      link = http::WebSocketClient::connect(
          url, {{"Authorization", "Bearer " + token}},
          [this](std::string_view text) {
            auto request = json::parse(text, nullptr, false);
            if (!request.is_object() || !request.contains("id")) return;
            if (running_requests_.load() >= kMaxParallelRequests) {
              send({{"id", request["id"]},
                    {"ok", false},
                    {"status", 503},
                    {"erro", "Zavo local ocupado; tente de novo."}});
              return;
            }
            ++running_requests_;
            std::thread([this, request] {
              send(handle(request));
              --running_requests_;
            }).detach();
          },
          [this] { wake_.notify_all(); });
    } catch (const http::HandshakeRefused& e) {
      refused = e.status() == 401 || e.status() == 403;
      failure = refused ? "O serviço recusou o token do Zavo local (status " +
                              std::to_string(e.status()) + ")."
                        : "O serviço respondeu com status " + std::to_string(e.status()) + ".";
    } catch (const std::exception& e) {
      failure = std::string("Não foi possível conectar ao serviço: ") + e.what();
    }
    std::unique_lock lock(mutex_);
    if (generation != generation_) {
      lock.unlock();
      if (link) link->close();
      return;
    }
    if (link) {
      link_ = link;
      connected_ = true;
      error_.clear();
      backoff = 1;
      lock.unlock();
      send(hello());
      lock.lock();
      // on_close notifies without the lock, so poll as well as wait.
      while (generation == generation_ && link->is_open())
        wake_.wait_for(lock, std::chrono::milliseconds(500));
      link_.reset();
      connected_ = false;
      bool stopping = generation != generation_;
      lock.unlock();
      link->close();
      link->wait_closed(std::chrono::seconds(5));
      if (stopping) return;
      lock.lock();
      error_ = "A conexão com o serviço caiu; reconectando.";
      log::warn("channel_link_lost");
    } else {
      error_ = failure;
      log::warn("channel_link_failed", {{"erro", failure}});
    }
    // A refused token is retried slowly: the interface reconfigures on "recusou".
    int wait = refused ? 30 : backoff;
    backoff = std::min(backoff * 2, 30);
    wake_.wait_for(lock, std::chrono::seconds(wait), [&] { return generation != generation_; });
  }
}

void Channel::send(const json& message) {
  std::shared_ptr<http::WebSocketClient> link;
  {
    std::lock_guard lock(mutex_);
    link = link_;
  }
  if (link) link->send_text(message.dump(-1, ' ', false, json::error_handler_t::replace));
}

json Channel::hello() const {
  return {{"tipo", "ola"}, {"versao", 1}, {"pastas", folders_.folders()}};
}

void Channel::folders_changed() {
  bool connected = false;
  {
    std::lock_guard lock(mutex_);
    connected = connected_;
  }
  if (connected) send({{"tipo", "pastas"}, {"pastas", folders_.folders()}});
}

json Channel::state() const {
  std::lock_guard lock(mutex_);
  return {{"configurado", configured_},
          {"conectado", connected_},
          {"servidor", configured_ ? json(server_) : json(nullptr)},
          {"erro", error_.empty() ? json(nullptr) : json(error_)},
          {"pastas", folders_.folders()}};
}

std::string Channel::server() const {
  std::lock_guard lock(mutex_);
  return configured_ ? server_ : std::string();
}

json Channel::handle(const json& request) {
  json id = request.value("id", json(nullptr));
  try {
    auto op = string_field(request, "op");
    auto protected_root = [&](const fs::path& path) -> std::optional<fs::path> {
      auto root = folders_.root_of(path);
      if (root && protection_.applies(*root)) return root;
      return std::nullopt;
    };
    json result;
    if (op == "listar") {
      result =
          json::parse(lister_.list(folders_.resolve_existing(string_field(request, "caminho"))));
    } else if (op == "info") {
      auto path = folders_.resolve(string_field(request, "caminho"));
      std::error_code ec;
      auto status = fs::symlink_status(path, ec);
      bool exists = fs::exists(status);
      result = {{"existe", exists}, {"caminho", path.string()}};
      if (exists) {
        bool dir = fs::is_directory(path, ec);
        result["tipo"] = dir ? "dir" : "file";
        result["tamanho"] = dir ? 0 : fs::file_size(path, ec);
        auto modified = fs::last_write_time(path, ec);
        result["modificado"] = std::chrono::duration_cast<std::chrono::seconds>(
                                   std::chrono::file_clock::to_sys(modified).time_since_epoch())
                                   .count();
      }
    } else if (op == "ler") {
      auto path = folders_.resolve_existing(string_field(request, "caminho"));
      auto data = fsops::read_all(path, kReadLimit);
      // Text in any of the users' encodings crosses as UTF-8, so protection
      // sees it; the service is told the file's own encoding.
      if (auto decoded = text::decode(data)) {
        const std::string& plain = decoded->text;
        auto root = protected_root(path);
        // What the service tells the user about protection: names go
        // unprotected without the name model; sensitive material leaves as
        // it is when the folder's protection is off.
        const bool without_names = root && !protection_.model_available();
        const bool sensitive = !root && protection::looks_sensitive(plain);
        result = {{"codificacao", "utf8"},
                  {"conteudo", root ? protection_.protect(*root, plain) : plain},
                  {"protegido", root.has_value()},
                  {"ner_indisponivel", without_names},
                  {"documento_sensivel", sensitive}};
        if (decoded->encoding != text::Encoding::utf8) {
          result["codificacao_texto"] = text::name_of(decoded->encoding);
        }
      } else {
        // Pictures and PDFs cannot be masked: the service is told that their
        // folder is under protection, so nothing reads them in the cloud
        // without the user's word.
        result = {{"codificacao", "base64"},
                  {"conteudo", base64_encode(data)},
                  {"protegido", false},
                  {"protecao_ativa", protected_root(path).has_value()}};
      }
    } else if (op == "escrever") {
      auto path = folders_.resolve(string_field(request, "caminho"));
      auto content = string_field(request, "conteudo");
      json unknown = json::array();
      std::optional<text::Encoding> written;
      if (request.value("codificacao", "utf8") == "base64") {
        content = base64_decode(content);
      } else {
        if (auto root = protected_root(path)) {
          auto restored = protection_.restore(*root, content);
          content = std::move(restored.text);
          unknown = restored.unknown;
        }
        if (auto name = request.find("codificacao_texto"); name != request.end()) {
          auto wanted =
              name->is_string() ? text::encoding_named(name->get<std::string>()) : std::nullopt;
          if (!wanted) throw http::HttpError(400, "Codificação de texto desconhecida.");
          auto encoded = text::encode(content, *wanted);
          content = std::move(encoded.bytes);
          written = encoded.encoding;
        }
      }
      journal_.note(path.parent_path());
      fsops::write_user_file(path, content);
      result = {{"caminho", path.string()}, {"chaves_sem_valor", unknown}};
      // A restored name the file's encoding lacks made the file UTF-8.
      if (written) result["codificacao_gravada"] = text::name_of(*written);
    } else if (op == "mkdir") {
      auto path = folders_.resolve(string_field(request, "caminho"));
      std::error_code ec;
      fs::create_directories(path, ec);
      if (ec) throw http::HttpError(403, "Não foi possível criar a pasta.");
      result = {{"caminho", path.string()}};
    } else if (op == "mover") {
      auto from = folders_.resolve_existing(string_field(request, "origem"));
      auto to = folders_.resolve(string_field(request, "destino"));
      if (folders_.is_folder_root(from))
        throw http::HttpError(403, "A pasta autorizada não pode ser movida.");
      std::error_code ec;
      if (fs::exists(fs::symlink_status(to, ec)))
        throw http::HttpError(409, "O destino já existe.");
      fs::rename(from, to, ec);
      if (ec) throw http::HttpError(403, "Não foi possível mover: " + ec.message());
      result = {{"caminho", to.string()}};
    } else if (op == "apagar") {
      auto path = folders_.resolve_existing(string_field(request, "caminho"));
      if (folders_.is_folder_root(path))
        throw http::HttpError(403, "A pasta autorizada não pode ser apagada.");
      std::error_code ec;
      fs::remove_all(path, ec);
      if (ec) throw http::HttpError(403, "Não foi possível apagar: " + ec.message());
      result = {{"caminho", path.string()}};
    } else if (op == "executar") {
      auto cwd = folders_.resolve_existing(string_field(request, "cwd"));
      auto command = string_field(request, "comando");
      int seconds = std::clamp(request.value("timeout_s", 120), 1, 600);
      auto run = process::run({"/bin/sh", "-c", command}, cwd, std::chrono::seconds(seconds));
      auto root = protected_root(cwd);
      auto shield = [&](const std::string& text) {
        return root ? protection_.protect(*root, text) : text;
      };
      result = {{"codigo", run.exit_code},
                {"saida", shield(run.output)},
                {"erros", shield(run.errors)},
                {"tempo_esgotado", run.timed_out}};
    } else {
      throw http::HttpError(400, "Operação desconhecida: " + op);
    }
    return {{"id", id}, {"ok", true}, {"resultado", std::move(result)}};
  } catch (const http::HttpError& e) {
    return {{"id", id}, {"ok", false}, {"status", e.status()}, {"erro", e.what()}};
  } catch (const std::exception& e) {
    log::error("channel_request_failed", {{"error", e.what()}});
    return {{"id", id}, {"ok", false}, {"status", 500}, {"erro", "Erro interno do Zavo local."}};
  }
}

}  // namespace zavo::worker
