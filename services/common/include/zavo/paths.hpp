// How the services read a path that arrives from outside, and when one path
// lies inside another. The worker's authorised folders and the cloud
// service's direct access follow the same rules.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string_view>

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

// parse() with `..` and symbolic links resolved; the target need not exist.
std::filesystem::path canonical_form(std::string_view raw);

// True when `child` is `parent` or lies below it, comparing whole names.
bool is_within(const std::filesystem::path& child, const std::filesystem::path& parent);

// True for the root of the disk ("/"), never a folder anyone works in.
bool is_disk_root(const std::filesystem::path& path);

}  // namespace zavo::paths
