#include "zavo/paths.hpp"

#include <algorithm>
#include <cwctype>
#include <string>

namespace zavo::paths {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxName = 255;

fs::path checked(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxPath || raw.find('\0') != std::string_view::npos) {
    throw InvalidPath();
  }
  std::string text(raw);
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path path = from_utf8(text);
  if (!path.is_absolute()) throw InvalidPath();
  for (const auto& part : path) {
    if (part.native().size() > kMaxName) throw InvalidPath();
  }
  return path;
}
}  // namespace

fs::path from_utf8(std::string_view text) {
#ifdef _WIN32
  return fs::path(std::u8string(text.begin(), text.end()));
#else
  return fs::path(text);
#endif
}

fs::path parse(std::string_view raw) { return checked(raw).lexically_normal(); }

fs::path canonical_form(std::string_view raw) {
  std::error_code ec;
  // Links are followed before `..` is applied, as the system itself does.
  auto resolved = fs::weakly_canonical(checked(raw), ec);
  if (ec) throw InvalidPath();
  return resolved.lexically_normal();
}

namespace {
#ifdef _WIN32
// Windows file systems ignore case in names: "C:\Docs" and "c:\docs" are one
// folder, so the guard must not tell them apart.
bool same_name(const fs::path& a, const fs::path& b) {
  const auto& x = a.native();
  const auto& y = b.native();
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](auto l, auto r) {
           return std::towlower(static_cast<wint_t>(l)) == std::towlower(static_cast<wint_t>(r));
         });
}
#else
bool same_name(const fs::path& a, const fs::path& b) { return a == b; }
#endif
}  // namespace

bool is_within(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (p->empty()) continue;  // trailing separator of the parent
    if (c == child.end() || !same_name(*c, *p)) return false;
  }
  return true;
}

bool is_disk_root(const fs::path& path) { return path == path.root_path(); }

FolderSet::FolderSet(std::vector<fs::path> folders) {
  for (auto& folder : folders) {
    if (!folder.empty()) folders_.push_back(std::move(folder));
  }
}

std::optional<fs::path> FolderSet::root_of(const fs::path& path) const {
  std::optional<fs::path> best;
  for (const auto& folder : folders_) {
    if (is_within(path, folder) && (!best || folder.native().size() > best->native().size())) {
      best = folder;
    }
  }
  return best;
}

bool FolderSet::is_root(const fs::path& path) const {
  // By the names' rule, not the spelling: a trailing separator or (on
  // Windows) another case is the same folder.
  return std::any_of(folders_.begin(), folders_.end(), [&](const fs::path& folder) {
    return is_within(path, folder) && is_within(folder, path);
  });
}

std::optional<fs::path> confine(std::string_view raw, const std::vector<std::string>& folders) {
  std::vector<fs::path> resolved;
  for (const auto& folder : folders) {
    try {
      resolved.push_back(canonical_form(folder));
    } catch (const InvalidPath&) {
      // malformed entries authorise nothing
    }
  }
  try {
    fs::path path = canonical_form(raw);
    if (FolderSet(std::move(resolved)).contains(path)) return path;
  } catch (const InvalidPath&) {
    // malformed paths reach nothing
  }
  return std::nullopt;
}

}  // namespace zavo::paths
