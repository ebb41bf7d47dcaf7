// Atomic file replacement: write a temporary file beside the target, fsync,
// rename over it. Readers see the old or the new content, never a torn one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zavo::files {

// Writes `data` to `path` atomically with the given permission bits (owner-only
// by default), creating missing parent folders (mode 0700). Throws
// std::filesystem::filesystem_error on failure; the old file is then untouched.
void write_atomic(const std::filesystem::path& path, std::string_view data,
                  std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                std::filesystem::perms::owner_write);

// Whole file, or nullopt when it does not exist / cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace zavo::files
