#include "config.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/crypto.hpp"
#include "zavo/encoding.hpp"
#include "zavo/files.hpp"

namespace zavo::cloud {

namespace {

namespace fs = std::filesystem;

const char* const kDefaultTerms =
    "# Termos de Uso e Política de Privacidade\n\n"
    "Este serviço guarda sua conta, suas tarefas e as alterações propostas pelo agente "
    "apenas para executar o que você pede. Nada é aplicado aos seus arquivos sem a sua "
    "aprovação, e você pode encerrar a conta a qualquer momento, apagando todos os dados.\n";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

void override_from_env(std::string& field, const char* name) {
  std::string v = env(name);
  if (!v.empty()) field = v;
}

}  // namespace

Config load_config(const fs::path& data_dir) {
  Config cfg;
  cfg.data_dir = data_dir;
  cfg.terms_text = kDefaultTerms;
  fs::create_directories(data_dir);
  ::chmod(data_dir.c_str(), 0700);

  fs::path secrets = data_dir / "secrets.json";
  if (!fs::exists(secrets)) {
    nlohmann::json s{{"service_key", encoding::to_base64(crypto::random_bytes(32))}};
    files::write_atomic(secrets, s.dump(2));  // owner-only
  }
  auto s = nlohmann::json::parse(files::read_file(secrets).value_or(""), nullptr, false);
  auto key = s.is_object() && s.contains("service_key") && s["service_key"].is_string()
                 ? encoding::from_base64(s["service_key"].get<std::string>())
                 : std::nullopt;
  if (!key || key->size() != 32) throw std::runtime_error("secrets.json is damaged");
  cfg.service_key = *key;

  // A packaged service keeps its configuration under /etc, apart from its data.
  std::string elsewhere = env("ZAVO_CLOUD_CONFIG");
  fs::path file = elsewhere.empty() ? data_dir / "config.json" : fs::path(elsewhere);
  if (fs::exists(file)) {
    auto c = nlohmann::json::parse(files::read_file(file).value_or(""), nullptr, false);
    if (!c.is_object()) throw std::runtime_error("config.json is not a JSON object");
    cfg.terms_version = c.value("terms_version", cfg.terms_version);
    cfg.terms_text = c.value("terms_text", cfg.terms_text);
    cfg.session_days = c.value("session_days", cfg.session_days);
    cfg.files_via_channel = c.value("files_via_channel", cfg.files_via_channel);
    cfg.modo_pacote = c.value("modo_pacote", cfg.modo_pacote);
    cfg.public_base_url = c.value("public_base_url", cfg.public_base_url);
    cfg.database_url = c.value("database", cfg.database_url);
    cfg.instance_heartbeat_ms =
        std::max(100, c.value("instance_heartbeat_ms", cfg.instance_heartbeat_ms));
    cfg.metrics_from_network = c.value("metrics_from_network", cfg.metrics_from_network);
    if (c.contains("smtp") && c["smtp"].is_object()) {
      const auto& m = c["smtp"];
      cfg.smtp.url = m.value("url", "");
      cfg.smtp.username = m.value("username", "");
      cfg.smtp.password = m.value("password", "");
      cfg.smtp.from = m.value("from", "");
    }
    cfg.google_client_id = c.value("google_client_id", "");
    cfg.google_client_secret = c.value("google_client_secret", "");
    if (c.contains("password_hashing") && c["password_hashing"].is_object()) {
      const auto& h = c["password_hashing"];
      cfg.password_hashing.at_once = h.value("at_once", cfg.password_hashing.at_once);
      cfg.password_hashing.waiting = h.value("waiting", cfg.password_hashing.waiting);
      cfg.password_hashing.wait_seconds =
          h.value("wait_seconds", cfg.password_hashing.wait_seconds);
    }
    if (c.contains("novas_tentativas") && c["novas_tentativas"].is_object()) {
      const auto& r = c["novas_tentativas"];
      auto& n = cfg.novas_tentativas;
      n.tentativas = std::max(1, r.value("tentativas", n.tentativas));
      n.espera_inicial_ms = std::max(0, r.value("espera_inicial_ms", n.espera_inicial_ms));
      n.espera_maxima_ms = std::max(0, r.value("espera_maxima_ms", n.espera_maxima_ms));
      n.tempo_total_s = std::max(0, r.value("tempo_total_s", n.tempo_total_s));
    }
    read_config_sections(c, cfg.pacote, cfg.pagamentos, cfg.assistente, cfg.visao);
    read_direct_access(c, cfg.acesso_direto);
  }
  override_from_env(cfg.google_client_id, "GOOGLE_CLIENT_ID");
  override_from_env(cfg.google_client_secret, "GOOGLE_CLIENT_SECRET");
  override_from_env(cfg.smtp.url, "ZAVO_SMTP_URL");
  override_from_env(cfg.smtp.username, "ZAVO_SMTP_USERNAME");
  override_from_env(cfg.smtp.password, "ZAVO_SMTP_PASSWORD");
  override_from_env(cfg.smtp.from, "ZAVO_SMTP_FROM");
  return cfg;
}

}  // namespace zavo::cloud
