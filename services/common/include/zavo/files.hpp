// Atomic file replacement: write a temporary file beside the target, fsync,
// rename over it. Readers see the old or the new content, never a torn one.
#pragma once

#include <cstddef>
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

// True for the name write_atomic gives its temporary file beside the target:
// "." + target name + ".tmp-" + six letters or digits.
bool is_write_leftover(std::string_view name);

// Removes such temporary files directly inside `dir` (regular files only,
// nothing below it): what writes cut short by a kill left. Returns how many
// went; a missing folder has none.
std::size_t remove_write_leftovers(const std::filesystem::path& dir);

// Whole file, or nullopt when it does not exist / cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace zavo::files
