#include "folders.hpp"

#include <algorithm>

#include "zavo/http.hpp"
#include "zavo/paths.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using http::HttpError;

namespace {
const char* const kOutside = "Caminho fora das pastas autorizadas neste computador.";

fs::path canonical_or_403(std::string_view raw) {
  try {
    return paths::canonical_form(raw);
  } catch (const paths::InvalidPath& e) {
    throw HttpError(403, e.what());
  }
}
}  // namespace

void FolderGuard::set_folders(const std::vector<std::string>& folders) {
  std::vector<fs::path> canonical;
  std::vector<std::string> kept;
  for (const auto& folder : folders) {
    try {
      auto path = paths::canonical_form(folder);
      if (paths::is_disk_root(path)) continue;  // the whole disk is never a work folder
      canonical.push_back(std::move(path));
      kept.push_back(folder);
    } catch (const paths::InvalidPath&) {
      // Malformed entries authorise nothing.
    }
  }
  std::lock_guard lock(mutex_);
  folders_ = std::move(kept);
  canonical_ = paths::FolderSet(std::move(canonical));
}

std::vector<std::string> FolderGuard::folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

fs::path FolderGuard::resolve(std::string_view raw) const {
  auto path = canonical_or_403(raw);
  std::lock_guard lock(mutex_);
  if (canonical_.contains(path)) return path;
  throw HttpError(403, kOutside);
}

fs::path FolderGuard::resolve_existing(std::string_view raw) const {
  auto path = resolve(raw);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec)))
    throw HttpError(404, "Arquivo ou pasta não encontrado.");
  return path;
}

std::optional<fs::path> FolderGuard::root_of(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  return canonical_.root_of(canonical);
}

bool FolderGuard::is_folder_root(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  return canonical_.is_root(canonical);
}

}  // namespace zavo::worker
