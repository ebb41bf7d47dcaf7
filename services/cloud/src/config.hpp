#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "config_sections.hpp"

namespace zavo::cloud {

struct SmtpSettings {
  std::string url;  // e.g. smtps://smtp.example.com:465; empty = write to the outbox file
  std::string username;
  std::string password;
  std::string from;
};

// How many Argon2id password hashes (64 MiB each) may run at once, and how
// many requests may wait for one, for how long, before the answer is 503.
struct PasswordHashLimits {
  int at_once = 2;
  int waiting = 16;
  int wait_seconds = 10;
};

struct Config {
  std::filesystem::path data_dir;
  // Empty: the embedded SQLite file in data_dir. Else a postgresql:// URL,
  // shared by every instance behind the same load balancer.
  std::string database_url;
  // How often an instance on a shared database renews its lease; one silent
  // for three beats is taken for dead and its running tasks end.
  int instance_heartbeat_ms = 5000;
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8710;
  std::string public_base_url;  // used in OAuth redirects; defaults to http://listen address
  // /metrics answers only requests from loopback that no proxy forwarded,
  // unless the operator opens it to the network here.
  bool metrics_from_network = false;

  std::string terms_version = "2026-01";
  std::string terms_text;
  int session_days = 30;
  // "auto": use the worker's channel when linked, else the service's own disk.
  // "always": a work folder needs the linked worker.
  std::string files_via_channel = "auto";
  DirectAccessSettings acesso_direto;
  bool modo_pacote = false;
  PackageSettings pacote;
  PaymentSettings pagamentos;
  AssistantSettings assistente;
  VisionSettings visao;
  ProviderRetrySettings novas_tentativas;

  SmtpSettings smtp;
  std::string google_client_id;
  std::string google_client_secret;
  PasswordHashLimits password_hashing;

  std::string service_key;  // 32 raw bytes, generated on first start
  // The name model served to workers; installed beside the executable.
  std::filesystem::path name_model_file;
};

// Creates the data directory (owner-only) and its secrets on first start,
// then reads `config.json` there (or the file ZAVO_CLOUD_CONFIG names) and
// the environment over it.
Config load_config(const std::filesystem::path& data_dir);

}  // namespace zavo::cloud
