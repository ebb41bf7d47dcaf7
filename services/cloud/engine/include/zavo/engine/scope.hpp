// Confines paths the model names to the folders of the task's scope.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zavo/paths.hpp"

namespace zavo::engine {

class ScopeGuard {
 public:
  ScopeGuard(std::string root, const std::vector<std::string>& extra_roots);

  // The absolute path for `raw` (relative paths start at the root), or
  // nullopt when it lies outside every allowed folder. Purely textual: the
  // host's file access guards against links that leave the folder.
  std::optional<std::string> resolve(const std::string& raw) const;
  void allow(const std::string& folder);
  const std::string& root() const { return root_; }
  // The path relative to the root, for messages ("." for the root itself).
  std::string relative(const std::string& absolute) const;

 private:
  std::string root_;
  paths::FolderSet folders_;
  char sep_ = '/';
};

}  // namespace zavo::engine
