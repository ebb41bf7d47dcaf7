// The folders this machine lets the worker touch, and the resolution of an
// incoming path into a canonical path inside one of them (by the rules of
// zavo/paths.hpp).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavo/paths.hpp"

namespace zavo::worker {

class FolderGuard {
 public:
  // Replaces the authorised folders (as the caller wrote them).
  void set_folders(const std::vector<std::string>& folders);
  std::vector<std::string> folders() const;

  // Canonical absolute path of `raw` (backslashes read as separators, `..` and
  // symlinks resolved) when it lies inside an authorised folder. Throws
  // HttpError 403 for anything else: malformed (NUL byte, relative, over-long
  // name) or outside. The target itself need not exist.
  std::filesystem::path resolve(std::string_view raw) const;

  // As resolve(), and the path must exist (HttpError 404 otherwise).
  std::filesystem::path resolve_existing(std::string_view raw) const;

  // The authorised folder that holds `canonical` (the deepest one), if any.
  std::optional<std::filesystem::path> root_of(const std::filesystem::path& canonical) const;

  // True when `canonical` is one of the authorised folders itself.
  bool is_folder_root(const std::filesystem::path& canonical) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;
  paths::FolderSet canonical_;
};

}  // namespace zavo::worker
