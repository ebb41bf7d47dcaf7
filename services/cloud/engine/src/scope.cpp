/*
 * Keeps file paths inside the folders a task may use. The constructor folds the root to a plain
 * form and starts folders_ with it; allow adds folders, and resolve turns a raw path into a full
 * one or refuses it with nullopt. Each path is split into names and folded before folders_ judges
 * it, so the check sees the place meant and not its spelling.
 */
#include "zavo/engine/scope.hpp"

#include <filesystem>

namespace zavo::engine {

namespace {

bool is_drive_path(const std::string& p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool is_absolute(const std::string& p) {
  return (!p.empty() && (p[0] == '/' || p[0] == '\\')) || is_drive_path(p);
}

// Splits on both separators and folds "." and ".."; nullopt when ".." climbs
// above the start.
std::optional<std::vector<std::string>> components(const std::string& p) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur.empty() || cur == ".") {
      cur.clear();
      return true;
    }
    if (cur == "..") {
      cur.clear();
      // A drive is kept as the first name, and ".." may not remove it: "C:\a\.." folds to "C:",
      // while "C:\.." is refused.
      if (out.empty() || (out.size() == 1 && is_drive_path(out[0]))) return false;
      out.pop_back();
      return true;
    }
    out.push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : p) {
    if (c == '/' || c == '\\') {
      if (!flush()) return std::nullopt;
    } else if (c == '\0') {
      return std::nullopt;
    } else {
      cur.push_back(c);
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

std::string join(const std::vector<std::string>& parts, char sep, bool leading) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || leading) out.push_back(sep);
    out += parts[i];
  }
  // With no names left the path is the top itself, so "/a/.." comes out as "/" and not as an empty
  // string.
  return out.empty() ? std::string(1, sep) : out;
}

// The names as a path for the shared folder rule; a drive stays the first name.
std::filesystem::path as_path(const std::vector<std::string>& parts, bool drive) {
  std::filesystem::path out = drive ? std::filesystem::path() : std::filesystem::path("/");
  for (const auto& part : parts) out /= part;
  return out;
}

}  // namespace

ScopeGuard::ScopeGuard(std::string root, const std::vector<std::string>& extra_roots)
    : root_(std::move(root)) {
  // Paths are later joined in the root's own style: "C:\work" gives backslashes, and a root
  // holding any "/" leaves sep_ as it was.
  if (root_.find('\\') != std::string::npos && root_.find('/') == std::string::npos) sep_ = '\\';
  if (auto c = components(root_)) {
    const bool drive = is_drive_path(root_);
    root_ = join(*c, sep_, !drive);
    folders_ = paths::FolderSet({as_path(*c, drive)});
  }
  for (const auto& r : extra_roots) allow(r);
}

void ScopeGuard::allow(const std::string& folder) {
  // A relative folder, or one whose ".." climbs above its start, changes nothing.
  if (!is_absolute(folder)) return;
  if (auto c = components(folder)) {
    auto folders = folders_.folders();
    folders.push_back(as_path(*c, is_drive_path(folder)));
    folders_ = paths::FolderSet(std::move(folders));
  }
}

std::optional<std::string> ScopeGuard::resolve(const std::string& raw) const {
  if (root_.empty() || raw.size() > 4096) return std::nullopt;
  // Folding comes after joining: with root "/work", "docs/../a.txt" becomes "/work/a.txt", and
  // "../x" is judged as "/x".
  const std::string full = is_absolute(raw) ? raw : root_ + sep_ + raw;
  auto parts = components(full);
  if (!parts) return std::nullopt;
  if (!folders_.contains(as_path(*parts, is_drive_path(full)))) return std::nullopt;
  return join(*parts, sep_, !is_drive_path(full));
}

std::string ScopeGuard::relative(const std::string& absolute) const {
  if (absolute == root_) return ".";
  if (absolute.size() > root_.size() && absolute.compare(0, root_.size(), root_) == 0) {
    std::string rest = absolute.substr(root_.size());
    while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.erase(0, 1);
    return rest;
  }
  return absolute;
}

}  // namespace zavo::engine
