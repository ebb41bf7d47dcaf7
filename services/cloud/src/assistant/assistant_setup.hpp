#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "config_sections.hpp"
#include "util/json.hpp"

namespace zavo::cloud {

// Installs the local set-up assistant's model on this machine, once, in
// steps: prepare the folder, download the file with progress, check its
// SHA-256 against the configured digest, put it in place, and look for the
// local model server. Nothing downloaded is used before its digest matches.
class AssistantSetup {
 public:
  AssistantSetup(const AssistantSettings& settings, std::filesystem::path folder);
  ~AssistantSetup();
  AssistantSetup(const AssistantSetup&) = delete;
  AssistantSetup& operator=(const AssistantSetup&) = delete;

  // Starts (or retries) the installation unless it is at work or done.
  void start();
  // The status record: status, passo, passo_total, passo_label, arquivo_label,
  // bytes_downloaded, bytes_total, error, error_hint, log, port, base_url,
  // tamanho_local_gb.
  json status() const;
  bool ready() const;
  // Whether the model file is in place (it is put there only after its
  // digest matched).
  static bool installed(const AssistantSettings& settings, const std::filesystem::path& folder);
  // Stops a download under way and waits for it.
  void stop();

 private:
  void run();
  void step(int passo, const std::string& status, const std::string& label);
  void log(const std::string& nivel, const std::string& texto);
  void fail(const std::string& error, const std::string& hint);
  [[nodiscard]] std::filesystem::path installed_file() const;

  const AssistantSettings& settings_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::thread worker_;
  std::atomic<bool> stopping_{false};
  std::string status_ = "not_started";
  int passo_ = 0;
  std::string passo_label_;
  std::string arquivo_label_;
  std::int64_t bytes_downloaded_ = 0;
  std::int64_t bytes_total_ = 0;
  std::string error_;
  std::string error_hint_;
  std::deque<json> log_;
};

// Where the assistant's files live inside the service's data folder.
inline std::filesystem::path assistant_folder(const std::filesystem::path& data_dir) {
  return data_dir / "assistente";
}

}  // namespace zavo::cloud
