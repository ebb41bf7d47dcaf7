#include "assistant/assistant_setup.hpp"

#include <algorithm>
#include <cctype>

#include "assistant/model_download.hpp"
#include "util/clock.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

namespace {

constexpr int kSteps = 5;
constexpr std::size_t kMaxLogLines = 200;
constexpr std::int64_t kMaxModelBytes = std::int64_t{16} << 30;

bool is_hex_digest(const std::string& s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

AssistantSetup::AssistantSetup(const AssistantSettings& settings, std::filesystem::path folder)
    : settings_(settings), folder_(std::move(folder)) {
  if (installed(settings_, folder_)) {
    // Installed by an earlier run of the service, after its digest matched.
    status_ = "ready";
    passo_ = kSteps;
    passo_label_ = "Assistente instalado";
  }
}

AssistantSetup::~AssistantSetup() { stop(); }

bool AssistantSetup::installed(const AssistantSettings& settings,
                               const std::filesystem::path& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder / settings.file_name, ec);
}

std::filesystem::path AssistantSetup::installed_file() const {
  return folder_ / settings_.file_name;
}

void AssistantSetup::stop() {
  stopping_ = true;
  std::thread t;
  {
    std::lock_guard lock(mutex_);
    t = std::move(worker_);
  }
  if (t.joinable()) t.join();
  stopping_ = false;
}

void AssistantSetup::start() {
  std::lock_guard lock(mutex_);
  if (status_ == "downloading" || status_ == "extracting" || status_ == "starting" ||
      status_ == "ready") {
    return;
  }
  if (worker_.joinable()) worker_.join();  // a finished earlier attempt
  status_ = "downloading";
  passo_ = 0;
  passo_label_.clear();
  arquivo_label_.clear();
  bytes_downloaded_ = 0;
  bytes_total_ = 0;
  error_.clear();
  error_hint_.clear();
  worker_ = std::thread([this] { run(); });
}

bool AssistantSetup::ready() const {
  std::lock_guard lock(mutex_);
  return status_ == "ready";
}

json AssistantSetup::status() const {
  std::lock_guard lock(mutex_);
  double size_gb = 0;
  std::error_code ec;
  if (status_ == "ready") {
    auto bytes = std::filesystem::file_size(installed_file(), ec);
    if (!ec) size_gb = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  }
  json log = json::array();
  for (const auto& line : log_) log.push_back(line);
  return json{{"status", status_},
              {"passo", passo_},
              {"passo_total", kSteps},
              {"passo_label", passo_label_},
              {"arquivo_label", arquivo_label_},
              {"bytes_downloaded", bytes_downloaded_},
              {"bytes_total", bytes_total_},
              {"error", error_.empty() ? json(nullptr) : json(error_)},
              {"error_hint", error_hint_.empty() ? json(nullptr) : json(error_hint_)},
              {"log", log},
              {"port", 0},
              {"base_url", settings_.base_url},
              {"tamanho_local_gb", size_gb}};
}

void AssistantSetup::step(int passo, const std::string& status, const std::string& label) {
  {
    std::lock_guard lock(mutex_);
    passo_ = passo;
    status_ = status;
    passo_label_ = label;
  }
  log("info", label);
}

void AssistantSetup::log(const std::string& nivel, const std::string& texto) {
  std::lock_guard lock(mutex_);
  log_.push_back(json{{"ts", now_iso()}, {"nivel", nivel}, {"texto", texto}});
  while (log_.size() > kMaxLogLines) log_.pop_front();
}

void AssistantSetup::fail(const std::string& error, const std::string& hint) {
  log("erro", error);
  std::lock_guard lock(mutex_);
  status_ = "error";
  error_ = error;
  error_hint_ = hint;
  arquivo_label_.clear();
  log::warn("assistant_setup_failed", {{"error", error}});
}

void AssistantSetup::run() {
  namespace fs = std::filesystem;
  step(1, "downloading", "Preparando a pasta do assistente");
  const std::string expected = lower(settings_.sha256);
  if (settings_.source_url.empty() || !is_hex_digest(expected)) {
    fail("A origem do assistente local não está configurada neste servidor.",
         "Configure assistente.fonte_url e assistente.sha256 no config.json do serviço.");
    return;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    fail("Não foi possível criar a pasta do assistente.", ec.message());
    return;
  }
  const fs::path part = folder_ / (settings_.file_name + ".part");

  step(2, "downloading", "Baixando o modelo do assistente");
  {
    std::lock_guard lock(mutex_);
    arquivo_label_ = settings_.file_name;
  }
  DownloadResult d = download_file(settings_.source_url, part, kMaxModelBytes,
                                   [this](std::int64_t done, std::int64_t total) {
                                     std::lock_guard lock(mutex_);
                                     bytes_downloaded_ = done;
                                     bytes_total_ = total;
                                     return !stopping_.load();
                                   });
  if (!d.ok) {
    fs::remove(part, ec);
    fail("O download do assistente falhou: " + d.error + ".",
         "Confira a conexão com a internet e tente de novo.");
    return;
  }
  {
    std::lock_guard lock(mutex_);
    bytes_downloaded_ = d.bytes;
    if (bytes_total_ <= 0) bytes_total_ = d.bytes;
  }
  log("ok", "Download concluído (" + std::to_string(d.bytes) + " bytes)");

  step(3, "extracting", "Conferindo a integridade do arquivo (SHA-256)");
  if (d.sha256 != expected) {
    fs::remove(part, ec);
    fail("O arquivo baixado está corrompido: o SHA-256 não confere.",
         "Tente de novo; se o erro continuar, a origem do download está com um arquivo diferente "
         "do esperado.");
    return;
  }
  log("ok", "SHA-256 conferido");

  step(4, "extracting", "Instalando o modelo");
  {
    std::lock_guard lock(mutex_);
    arquivo_label_.clear();
  }
  fs::rename(part, installed_file(), ec);
  if (ec) {
    fs::remove(part, ec);
    fail("Não foi possível instalar o modelo do assistente.", ec.message());
    return;
  }

  step(5, "starting", "Iniciando o assistente");
  log("ok",
      "Assistente instalado; ele responde pelo servidor de modelos local em " + settings_.base_url);
  std::lock_guard lock(mutex_);
  status_ = "ready";
  passo_label_ = "Assistente pronto";
}

}  // namespace zavo::cloud
