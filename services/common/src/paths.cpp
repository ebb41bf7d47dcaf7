#include "zavo/paths.hpp"

#include <algorithm>
#include <cwctype>
#include <string>
#include <system_error>
#include <vector>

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

namespace {
// More links than this on one path is a loop, as the system counts it.
constexpr int kMaxLinks = 40;

bool missing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// `path` resolved name by name as the system resolves it when a file is
// opened or created there: a link stands for its target, dangling or not,
// and `..` goes up from what the names before it resolved to. A name that
// does not exist is kept as written and the walk goes on, so the answer does
// not depend on which names exist. (weakly_canonical() stops resolving at the
// first missing name and leaves the rest to lexical rules, which let
// "missing/../link" or a dangling link lead out unseen.)
fs::path resolve_links(const fs::path& path) {
  fs::path done = path.root_path();
  std::vector<fs::path> todo;  // the names still to walk, the next one last
  for (const auto& part : path.relative_path()) todo.push_back(part);
  std::reverse(todo.begin(), todo.end());
  int links = 0;
  while (!todo.empty()) {
    fs::path name = std::move(todo.back());
    todo.pop_back();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      done = done.parent_path();  // the root's parent is the root
      continue;
    }
    fs::path next = done / name;
    std::error_code ec;
    const auto status = fs::symlink_status(next, ec);
    if (ec && !missing(ec)) throw InvalidPath();  // unreadable: where it leads is unknown
    if (ec || !fs::is_symlink(status)) {
      done = std::move(next);
      continue;
    }
    if (++links > kMaxLinks) throw InvalidPath();
    const fs::path target = fs::read_symlink(next, ec);
    if (ec || target.empty()) throw InvalidPath();
    if (target.has_root_path()) done = target.root_path();
    const fs::path rest = target.relative_path();
    std::vector<fs::path> names(rest.begin(), rest.end());
    todo.insert(todo.end(), names.rbegin(), names.rend());
  }
  return done;
}
}  // namespace

fs::path canonical_form(std::string_view raw) {
#ifdef _WIN32
  // Windows itself drops "name\.." from a path before it looks at the disk.
  return resolve_links(checked(raw).lexically_normal());
#else
  return resolve_links(checked(raw));
#endif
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
