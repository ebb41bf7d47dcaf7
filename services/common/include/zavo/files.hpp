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

// write_atomic for the entry `name` of the open folder `dir` (the caller
// keeps the descriptor): the temporary file is made there without following
// links, so a folder reached without following links stays the one written.
// Throws std::filesystem::filesystem_error; the old entry is then untouched.
void write_atomic_at(int dir, const std::string& name, std::string_view data,
                     std::filesystem::perms mode);

// True for the name write_atomic gives its temporary file beside the target:
// "." + target name + ".tmp-" + six letters or digits.
bool is_write_leftover(std::string_view name);
// The same, for a write of the file named `target` only.
bool is_write_leftover_of(std::string_view name, std::string_view target);

// Removes such temporary files directly inside `dir` (regular files only,
// nothing below it): what writes cut short by a kill left. Returns how many
// went; a missing folder has none.
std::size_t remove_write_leftovers(const std::filesystem::path& dir);

// The same inside the open folder `dir` (the caller keeps the descriptor);
// with `target`, only what a write of the file of that name left.
std::size_t remove_write_leftovers_at(int dir, std::string_view target = {});

// Whole file, or nullopt when it does not exist / cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace zavo::files
