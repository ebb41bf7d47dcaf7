/*
 * Keeps each account's working mode as a user setting and maps it to one of two configured models,
 * which the status record then describes.
 */
#include "package/package_service.hpp"

#include "util/user_settings.hpp"
#include "zavo/http.hpp"

namespace zavo::cloud {

std::string PackageService::working_mode(const std::string& user) {
  return get_user_setting(db_, user, "pacote_modo").value_or("");
}

void PackageService::set_working_mode(const std::string& user, const std::string& modo) {
  // Checked before storing, so a refused value leaves the earlier choice in place.
  if (modo != "normal" && modo != "expert") {
    throw http::HttpError(400, "Modo de trabalho desconhecido: use normal ou expert.");
  }
  put_user_setting(db_, user, "pacote_modo", modo);
}

const PackageModel* PackageService::model_for(const std::string& user) {
  if (!enabled()) return nullptr;
  // The pointer leads into the configuration and is valid only as long as that lives.
  return working_mode(user) == "expert" ? &cfg_.pacote.expert : &cfg_.pacote.normal;
}

void PackageService::fill_status(const std::string& user, json& status) {
  status["modo_pacote"] = enabled();
  status["pacote_modo"] = enabled() ? working_mode(user) : std::string();
  const PackageModel* m = model_for(user);
  // Outside package mode the provider and model fields keep what the caller put there.
  if (m == nullptr) return;
  const std::string wire = m->profile.value("wire_format", std::string());
  const std::string model = m->profile.value("model", std::string());
  status["executor_provider"] = wire;
  status["provider"] = wire;
  status["executor_model"] = model;
  status["model"] = model;
  status["active_backend"] = nullptr;
  status["supports_reasoning_control"] = wire == "anthropic";
}

}  // namespace zavo::cloud
