/*
 * Decides at start which folders of the disk direct mode may open, then answers per user which of
 * them apply. The constructor resolves the data folder first, because openable tests every
 * candidate root against it, then takes the configured roots or, on loopback without a list, HOME.
 * for_user returns those roots as they are or, with per-account areas, creates and checks a
 * subfolder named after the user in each.
 */
#include "files/direct_roots.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "files/no_follow.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

namespace fs = std::filesystem;

namespace {

// The system's own folders: programs, configuration, devices, state.
constexpr std::array<const char*, 14> kSystemFolders{"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                                     "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                     "/sbin",  "/sys",   "/usr",    "/var"};

// Expects a resolved path: a link to /etc would otherwise pass under its own name. Folders below a
// listed one count too, such as /usr/local.
bool is_system_folder(const fs::path& canonical) {
  if (paths::is_disk_root(canonical)) return true;
  for (const char* system : kSystemFolders) {
    if (paths::is_within(canonical, system)) return true;
  }
  return false;
}

// `folder` resolved, or the reason it cannot be open to direct mode.
fs::path openable(const std::string& folder, const fs::path& data_dir, std::string& why) {
  // An empty result means refusal, and only then is `why` set.
  fs::path canonical;
  try {
    canonical = paths::canonical_form(folder);
  } catch (const paths::InvalidPath&) {
    why = "is not an absolute path";
    return {};
  }
  std::error_code ec;
  if (!fs::is_directory(canonical, ec)) {
    why = "is not a folder";
  } else if (is_system_folder(canonical)) {
    why = "is the disk root or a system folder";
  } else if (paths::is_within(canonical, data_dir)) {
    why = "lies in the data folder";
  } else {
    return canonical;
  }
  return {};
}

bool listens_on_loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

DirectRoots::DirectRoots(const Config& cfg) : per_account_(cfg.acesso_direto.per_account) {
  std::error_code ec;
  fs::path data_dir = fs::weakly_canonical(fs::absolute(cfg.data_dir, ec), ec);
  // If links cannot be resolved, the plain absolute path still gives the exclusion a value.
  if (ec) data_dir = fs::absolute(cfg.data_dir);
  excluded_.push_back(data_dir.lexically_normal());

  std::string why;
  for (const auto& folder : cfg.acesso_direto.roots) {
    fs::path root = openable(folder, excluded_.front(), why);
    if (root.empty()) {
      throw std::runtime_error("config: acesso_direto.pastas: " + folder + " " + why);
    }
    roots_.push_back(root);
  }
  if (cfg.acesso_direto.roots.empty() && listens_on_loopback(cfg.listen_host)) {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/') {
      // Unlike a configured folder, a HOME that is refused is skipped without an error, leaving no
      // open folder.
      fs::path root = openable(home, excluded_.front(), why);
      if (!root.empty()) roots_.push_back(root);
    }
  }
}

std::vector<fs::path> DirectRoots::for_user(const std::string& user_id) const {
  if (!per_account_) return roots_;
  std::vector<fs::path> out;
  // The id becomes one path component below each root, so anything that could name another folder
  // yields no areas.
  if (user_id.empty() || user_id == "." || user_id == ".." ||
      user_id.find('/') != std::string::npos) {
    return out;
  }
  for (const auto& root : roots_) {
    UniqueFd top;
    try {
      top = open_root(root);
    } catch (const std::system_error&) {
      continue;  // the folder went away since start
    }
    // Working relative to the opened root keeps the creation and the check below in the same
    // folder even if its path is replaced meanwhile. EEXIST is the normal case after the first
    // use.
    if (::mkdirat(top.get(), user_id.c_str(), 0700) != 0 && errno != EEXIST) continue;
    struct stat st {};
    if (::fstatat(top.get(), user_id.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(st.st_mode)) {
      continue;  // a link or a file in the account's place opens nothing
    }
    out.push_back(root / user_id);
  }
  return out;
}

}  // namespace zavo::cloud
