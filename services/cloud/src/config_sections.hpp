// The parts of the configuration that belong to package mode, purchases, the
// set-up assistant, vision routing and direct file access, read from their
// own sections of `config.json`.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zavo::cloud {

// One working mode's model in package mode, and what it costs.
struct PackageModel {
  nlohmann::json profile = nlohmann::json::object();  // a model profile record with `api_key`
  std::int64_t credits_per_1k_input = 1;              // per thousand input tokens
  std::int64_t credits_per_1k_output = 4;             // per thousand output tokens
};

struct PackageSettings {
  std::int64_t welcome_credits = 1000;
  int validity_days = 30;           // purchased and welcome credits expire after this
  std::int64_t task_budget = 2000;  // credits a run may use before it asks to go on
  PackageModel normal;
  PackageModel expert;
};

struct CreditPackage {
  std::string id;
  std::int64_t price_cents = 0;
  std::int64_t credits = 0;
};

struct PaymentSettings {
  std::string provider = "teste";  // the local test provider and its payment page
  std::string support_email;
  std::vector<std::string> methods{"pix", "cartao"};
  std::vector<CreditPackage> packages{
      {"20", 2000, 2000}, {"50", 5000, 5500}, {"100", 10000, 12000}};
};

struct AssistantSettings {
  std::string source_url;  // where the local model file is downloaded from
  std::string sha256;      // its expected digest, in hex; required before a download starts
  std::string file_name = "assistente-local.gguf";
  std::string base_url = "http://127.0.0.1:11434";  // the local model's Ollama-compatible server
  std::string model = "zavo-assistente";
};

struct VisionSettings {
  std::string local_model = "qwen2.5vl";
  std::string local_base_url = "http://localhost:11434";
};

// Direct mode: the service's own disk, for accounts whose machine is not
// linked. Which folders it opens is decided by DirectRoots.
struct DirectAccessSettings {
  std::vector<std::string> roots;  // `pastas`: the folders open to direct mode
  bool per_account = false;        // `por_conta`: each account only <folder>/<user id>
};

// How a model call that failed for a passing reason (the provider busy,
// limiting calls, the connection lost) is tried again: `novas_tentativas`.
struct ProviderRetrySettings {
  int tentativas = 5;            // calls in all, the first included
  int espera_inicial_ms = 2000;  // the first wait; each next one doubles
  int espera_maxima_ms = 30000;  // no wait longer than this
  int tempo_total_s = 180;       // no new try after this since the first
};

// Reads the sections `pacote`, `pagamentos`, `assistente` and `visao` of a
// configuration object over the defaults; throws std::runtime_error when a
// present section is malformed.
void read_config_sections(const nlohmann::json& c, PackageSettings& pacote,
                          PaymentSettings& pagamentos, AssistantSettings& assistente,
                          VisionSettings& visao);

// Reads the section `acesso_direto` over the defaults; throws
// std::runtime_error when it is malformed.
void read_direct_access(const nlohmann::json& c, DirectAccessSettings& direct);

}  // namespace zavo::cloud
