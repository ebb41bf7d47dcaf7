// Which folders of the service's own disk direct mode may reach.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config.hpp"

namespace zavo::cloud {

// The operator lists the folders (`acesso_direto.pastas`, `--direct-root`).
// Without a list, a service on loopback (the embedded default, beside the
// user) opens its user's home folder and a service reachable from elsewhere
// opens none. The disk root and system folders are never open, and the data
// folder (the sealing key, the database) is never reached even inside an open
// folder. With per-account areas each account reaches only <folder>/<its id>.
class DirectRoots {
 public:
  // Throws std::runtime_error when the operator's list names a folder that
  // cannot be opened.
  explicit DirectRoots(const Config& cfg);

  // The folders open to `user_id`, canonical; per-account areas are made on
  // first use. Empty when direct mode reaches nothing for it.
  [[nodiscard]] std::vector<std::filesystem::path> for_user(const std::string& user_id) const;
  // Never reached, even inside an open folder.
  [[nodiscard]] const std::vector<std::filesystem::path>& excluded() const { return excluded_; }

 private:
  std::vector<std::filesystem::path> roots_;
  bool per_account_ = false;
  std::vector<std::filesystem::path> excluded_;
};

}  // namespace zavo::cloud
