#include "folders.hpp"

#include <algorithm>

#include "zavo/http.hpp"

namespace zavo::worker {

namespace fs = std::filesystem;
using http::HttpError;

namespace {
constexpr std::size_t kMaxPath = 4096;
constexpr std::size_t kMaxName = 255;
const char* const kOutside = "Caminho fora das pastas autorizadas neste computador.";
const char* const kInvalid = "Caminho inválido.";
}  // namespace

fs::path FolderGuard::canonical_form(std::string_view raw) {
  if (raw.empty() || raw.size() > kMaxPath || raw.find('\0') != std::string_view::npos) {
    throw HttpError(403, kInvalid);
  }
  std::string text(raw);
  std::replace(text.begin(), text.end(), '\\', '/');
  fs::path path(text);
  if (!path.is_absolute()) throw HttpError(403, kInvalid);
  for (const auto& part : path) {
    if (part.native().size() > kMaxName) throw HttpError(403, kInvalid);
  }
  std::error_code ec;
  auto resolved = fs::weakly_canonical(path, ec);
  if (ec) throw HttpError(403, kInvalid);
  return resolved.lexically_normal();
}

bool FolderGuard::is_within(const fs::path& child, const fs::path& parent) {
  auto c = child.begin();
  for (auto p = parent.begin(); p != parent.end(); ++p, ++c) {
    if (p->empty()) continue;  // trailing separator of the parent
    if (c == child.end() || *c != *p) return false;
  }
  return true;
}

void FolderGuard::set_folders(const std::vector<std::string>& folders) {
  std::vector<fs::path> canonical;
  std::vector<std::string> kept;
  for (const auto& folder : folders) {
    try {
      auto path = canonical_form(folder);
      if (path == path.root_path()) continue;  // the whole disk is never a work folder
      canonical.push_back(std::move(path));
      kept.push_back(folder);
    } catch (const HttpError&) {
      // Malformed entries authorise nothing.
    }
  }
  std::lock_guard lock(mutex_);
  folders_ = std::move(kept);
  canonical_ = std::move(canonical);
}

std::vector<std::string> FolderGuard::folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

fs::path FolderGuard::resolve(std::string_view raw) const {
  auto path = canonical_form(raw);
  std::lock_guard lock(mutex_);
  for (const auto& root : canonical_) {
    if (is_within(path, root)) return path;
  }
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
  std::optional<fs::path> best;
  for (const auto& root : canonical_) {
    if (is_within(canonical, root) && (!best || root.native().size() > best->native().size()))
      best = root;
  }
  return best;
}

bool FolderGuard::is_folder_root(const fs::path& canonical) const {
  std::lock_guard lock(mutex_);
  return std::find(canonical_.begin(), canonical_.end(), canonical) != canonical_.end();
}

}  // namespace zavo::worker
