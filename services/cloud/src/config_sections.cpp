#include "config_sections.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace zavo::cloud {

namespace {

using json = nlohmann::json;

const json& section(const json& c, const char* name) {
  static const json empty = json::object();
  auto it = c.find(name);
  if (it == c.end() || it->is_null()) return empty;
  if (!it->is_object())
    throw std::runtime_error(std::string("config: ") + name + " must be an object");
  return *it;
}

std::int64_t non_negative(const json& s, const char* key, std::int64_t fallback) {
  auto it = s.find(key);
  if (it == s.end()) return fallback;
  if (!it->is_number_integer() || it->get<std::int64_t>() < 0) {
    throw std::runtime_error(std::string("config: ") + key + " must be a non-negative integer");
  }
  return it->get<std::int64_t>();
}

std::string text(const json& s, const char* key, const std::string& fallback) {
  auto it = s.find(key);
  if (it == s.end()) return fallback;
  if (!it->is_string()) throw std::runtime_error(std::string("config: ") + key + " must be text");
  return it->get<std::string>();
}

void read_model(const json& s, const char* name, const char* key_env, PackageModel& m) {
  auto it = s.find(name);
  if (it != s.end()) {
    if (!it->is_object())
      throw std::runtime_error(std::string("config: ") + name + " must be an object");
    m.profile = *it;
    m.credits_per_1k_input = non_negative(*it, "creditos_por_mil_entrada", m.credits_per_1k_input);
    m.credits_per_1k_output = non_negative(*it, "creditos_por_mil_saida", m.credits_per_1k_output);
  }
  // The provider key may stay out of the file.
  if (const char* key = std::getenv(key_env); key != nullptr && *key != '\0') {
    m.profile["api_key"] = key;
  }
}

}  // namespace

void read_config_sections(const json& c, PackageSettings& pacote, PaymentSettings& pagamentos,
                          AssistantSettings& assistente, VisionSettings& visao) {
  const json& p = section(c, "pacote");
  pacote.welcome_credits = non_negative(p, "creditos_boas_vindas", pacote.welcome_credits);
  pacote.validity_days = static_cast<int>(non_negative(p, "validade_dias", pacote.validity_days));
  pacote.task_budget = non_negative(p, "orcamento_tarefa", pacote.task_budget);
  const json& models = section(p, "modelos");
  read_model(models, "normal", "ZAVO_PACOTE_NORMAL_API_KEY", pacote.normal);
  read_model(models, "expert", "ZAVO_PACOTE_EXPERT_API_KEY", pacote.expert);

  const json& pg = section(c, "pagamentos");
  pagamentos.provider = text(pg, "provedor", pagamentos.provider);
  pagamentos.support_email = text(pg, "email_suporte", pagamentos.support_email);
  if (auto it = pg.find("formas"); it != pg.end()) {
    if (!it->is_array()) throw std::runtime_error("config: formas must be a list");
    pagamentos.methods.clear();
    for (const auto& f : *it) {
      if (!f.is_string() || (f != "pix" && f != "cartao")) {
        throw std::runtime_error("config: formas holds pix and cartao only");
      }
      pagamentos.methods.push_back(f.get<std::string>());
    }
  }
  if (auto it = pg.find("pacotes"); it != pg.end()) {
    if (!it->is_array()) throw std::runtime_error("config: pacotes must be a list");
    pagamentos.packages.clear();
    for (const auto& k : *it) {
      if (!k.is_object() || !k.contains("valor_reais") || !k["valor_reais"].is_number() ||
          k["valor_reais"].get<double>() <= 0) {
        throw std::runtime_error("config: each package needs id, valor_reais and creditos");
      }
      CreditPackage pkg;
      pkg.id = text(k, "id", "");
      pkg.credits = non_negative(k, "creditos", 0);
      pkg.price_cents = std::llround(k["valor_reais"].get<double>() * 100.0);
      if (pkg.id.empty() || pkg.credits <= 0) {
        throw std::runtime_error("config: each package needs id, valor_reais and creditos");
      }
      pagamentos.packages.push_back(pkg);
    }
  }

  const json& a = section(c, "assistente");
  assistente.source_url = text(a, "fonte_url", assistente.source_url);
  assistente.sha256 = text(a, "sha256", assistente.sha256);
  assistente.file_name = text(a, "arquivo", assistente.file_name);
  if (assistente.file_name.empty() || assistente.file_name.find('/') != std::string::npos ||
      assistente.file_name.front() == '.') {
    throw std::runtime_error("config: assistente.arquivo must be a plain file name");
  }
  assistente.base_url = text(a, "base_url", assistente.base_url);
  assistente.model = text(a, "modelo", assistente.model);

  const json& v = section(c, "visao");
  visao.local_model = text(v, "modelo_local", visao.local_model);
  visao.local_base_url = text(v, "url_local", visao.local_base_url);
}

void read_direct_access(const json& c, DirectAccessSettings& direct) {
  const json& d = section(c, "acesso_direto");
  if (auto it = d.find("pastas"); it != d.end()) {
    if (!it->is_array()) throw std::runtime_error("config: acesso_direto.pastas must be a list");
    direct.roots.clear();
    for (const auto& folder : *it) {
      if (!folder.is_string() || folder.get<std::string>().empty()) {
        throw std::runtime_error("config: acesso_direto.pastas holds folder paths only");
      }
      direct.roots.push_back(folder.get<std::string>());
    }
  }
  if (auto it = d.find("por_conta"); it != d.end()) {
    if (!it->is_boolean())
      throw std::runtime_error("config: acesso_direto.por_conta must be true or false");
    direct.per_account = it->get<bool>();
  }
}

}  // namespace zavo::cloud
