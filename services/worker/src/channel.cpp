#include "channel.hpp"

#include <chrono>

#include "zavo/log.hpp"

namespace zavo::worker {

using nlohmann::json;

namespace {
constexpr int kMaxParallelRequests = 16;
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
    : folders_(folders), tools_{folders, lister,    protection,
                                journal, &running_, [this](const json& notice) { send(notice); }} {}

Channel::~Channel() {
  leave();
  // Request threads hold references to this object; the commands they run
  // end now, and the threads are waited for (bounded).
  running_.stop_all();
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
  // The platform tells the service which shell runs its commands here.
#ifdef _WIN32
  const char* const platform = "windows";
#elif defined(__APPLE__)
  const char* const platform = "macos";
#else
  const char* const platform = "linux";
#endif
  return {{"tipo", "ola"}, {"versao", 1}, {"plataforma", platform}, {"pastas", folders_.folders()}};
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

json Channel::handle(const json& request) { return answer_channel_request(tools_, request); }

}  // namespace zavo::worker
