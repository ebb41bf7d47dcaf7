// Data protection per folder: the general switch, levels, glossaries, the
// placeholder maps (persisted so that restoring works across restarts) and
// the name model.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "protection_engine.hpp"

namespace zavo::worker {

struct NameModelInfo {
  std::string expected_sha256;  // of the published model file
  std::size_t size_bytes = 0;
};

class ProtectionService {
 public:
  ProtectionService(std::filesystem::path data_dir, NameModelInfo model);

  bool enabled() const;
  void set_enabled(bool on);

  protection::Level level(const std::filesystem::path& folder);
  void set_level(const std::filesystem::path& folder, protection::Level level);
  std::vector<std::string> glossary(const std::filesystem::path& folder);
  std::vector<std::string> set_glossary(const std::filesystem::path& folder,
                                        const std::vector<std::string>& names);

  // Protection applies: switched on and the folder's level is not "desligada".
  bool applies(const std::filesystem::path& folder);

  // Text with every finding replaced by its placeholder <TYPE_N>.
  std::string protect(const std::filesystem::path& folder, std::string_view text);

  struct Restored {
    std::string text;
    std::vector<std::string> unknown;  // placeholders without a value, left as they were
  };
  Restored restore(const std::filesystem::path& folder, std::string_view text);

  bool model_available() const;
  double model_size_mb() const;
  // Verifies and installs downloaded model bytes; throws std::runtime_error with
  // a user-facing message when the checksum does not match.
  void install_model(const std::string& data);
  std::string model_url_setting() const;  // empty: use the linked cloud service

 private:
  struct FolderState {
    protection::Level level = protection::Level::Standard;
    std::vector<std::string> glossary;
    std::map<std::string, std::string> placeholder_of;  // type \x1f exact value -> placeholder
    std::map<std::string, std::string> value_of;        // placeholder -> original text
    std::map<std::string, int> counters;
  };
  FolderState& state_for(const std::filesystem::path& folder);
  void save_folder(const std::filesystem::path& folder, const FolderState& state);
  void save_config();
  std::filesystem::path folder_file(const std::filesystem::path& folder) const;

  std::filesystem::path data_dir_;
  NameModelInfo model_info_;
  mutable std::mutex mutex_;
  bool enabled_ = true;
  std::string model_url_;
  std::map<std::string, FolderState> folders_;
  std::shared_ptr<const protection::NameModel> names_;
};

}  // namespace zavo::worker
