#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zavo::cloud {

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::uintmax_t size = 0;
};

// File operations on a user's machine or on the service's own disk. Paths
// given here were already confined to the user's work folder by the caller.
// Failures throw std::runtime_error with a message fit for the user.
class FileAccess {
 public:
  virtual ~FileAccess() = default;
  // Whole file, or nullopt when it does not exist.
  virtual std::optional<std::string> read(const std::string& path) = 0;
  // Replaces the file at once: a reader sees the old or the new bytes, never a mix.
  virtual void write_atomic(const std::string& path, const std::string& bytes) = 0;
  virtual void remove(const std::string& path) = 0;
  virtual std::vector<FileEntry> list(const std::string& dir) = 0;
  virtual void make_dir(const std::string& path) = 0;
};

std::shared_ptr<FileAccess> make_local_file_access();

// Writes beside the target, fsyncs, renames over it and fsyncs the folder.
void write_file_atomic(const std::filesystem::path& path, const std::string& bytes);

// Resolves `raw` inside one of `roots`: absolute, no escape through "..",
// and no escape through a symbolic link. Returns nullopt when outside.
std::optional<std::filesystem::path> confine_path(const std::string& raw,
                                                  const std::vector<std::string>& roots);

}  // namespace zavo::cloud
