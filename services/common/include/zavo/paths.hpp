// How the services read a path that arrives from outside, and when one path
// lies inside another. The worker's authorised folders and the cloud
// service's direct access follow the same rules.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace zavo::paths {

// A path refused before any look at the disk; the message is fit for the user.
class InvalidPath : public std::runtime_error {
 public:
  InvalidPath() : std::runtime_error("Caminho inválido.") {}
};

// A path from UTF-8 text (what arrives in JSON). On Windows a std::string
// would be read in the C runtime's code page, not as UTF-8.
std::filesystem::path from_utf8(std::string_view text);

// `raw` as an absolute, lexically normal path, backslashes read as
// separators. Throws InvalidPath when empty, holding a NUL byte, relative, or
// over-long (the whole path or one name).
std::filesystem::path parse(std::string_view raw);

// parse() with symbolic links and `..` resolved name by name, as the system
// resolves them when the path is opened or created: a link, also a dangling
// one, counts for its target, and `..` applies to what the names before it
// resolved to. Names need not exist; missing ones are kept as written. Throws
// InvalidPath as parse() does, and for a link loop or a folder that cannot be
// read.
std::filesystem::path canonical_form(std::string_view raw);

// True when `child` is `parent` or lies below it, comparing whole names.
bool is_within(const std::filesystem::path& child, const std::filesystem::path& parent);

// True for the root of the disk ("/"), never a folder anyone works in.
bool is_disk_root(const std::filesystem::path& path);

// The folders a user or a task may work in, and the one rule for what lies
// inside them, shared by the worker, the cloud service's own disk and the
// agent's scope: whole names are compared and the deepest folder that holds a
// path is its root. Paths are taken as given (callers resolve links first
// where the disk is theirs; which folders may be listed at all is theirs too).
class FolderSet {
 public:
  FolderSet() = default;
  // Folders already in the callers' normal form; empty ones are dropped.
  explicit FolderSet(std::vector<std::filesystem::path> folders);

  // The deepest folder holding `path`, if any.
  std::optional<std::filesystem::path> root_of(const std::filesystem::path& path) const;
  bool contains(const std::filesystem::path& path) const { return root_of(path).has_value(); }
  // True when `path` is one of the folders itself.
  bool is_root(const std::filesystem::path& path) const;
  const std::vector<std::filesystem::path>& folders() const { return folders_; }

 private:
  std::vector<std::filesystem::path> folders_;
};

// `raw` resolved by canonical_form() when it lies inside a folder of
// `folders`, each resolved the same way; nullopt when malformed or outside.
std::optional<std::filesystem::path> confine(std::string_view raw,
                                             const std::vector<std::string>& folders);

}  // namespace zavo::paths
