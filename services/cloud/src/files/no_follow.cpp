/*
 * Owns descriptors and walks folders below an open one, opening each name relative to the previous
 * folder so that no link is followed on the way.
 */
#include "files/no_follow.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "files/file_access.hpp"

namespace zavo::cloud {

namespace fs = std::filesystem;

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

namespace {

[[noreturn]] void fail_errno(const fs::path& at) {
  throw std::system_error(errno, std::generic_category(), at.string());
}

bool is_link(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

UniqueFd open_root(const fs::path& root) {
  UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) fail_errno(root);
  return fd;
}

UniqueFd open_folder_below(int from, const fs::path& relative, bool create, const fs::path& shown) {
  // Works on a duplicate, so the caller's descriptor stays open; an empty path returns this
  // duplicate.
  UniqueFd current(::dup(from));
  if (!current.valid()) fail_errno(shown);
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name == ".") continue;
    if (name == "..") throw PathRefused("caminho inválido");
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(current.get(), name.c_str(), flags));
    if (!next.valid() && errno == ENOENT && create) {
      // EEXIST means someone else created the name first; the reopening below still refuses a link
      // there.
      if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) fail_errno(shown);
      next = UniqueFd(::openat(current.get(), name.c_str(), flags));
    }
    if (!next.valid()) {
      // Saved because is_link may overwrite errno. ENOTDIR can mean a link or a plain file, and
      // is_link tells them apart.
      const int error = errno;
      if ((error == ELOOP || error == ENOTDIR) && is_link(current.get(), name)) {
        throw PathRefused("o caminho " + shown.string() +
                          " passa por um link simbólico; nada foi feito");
      }
      throw std::system_error(error, std::generic_category(), shown.string());
    }
    current = std::move(next);
  }
  return current;
}

}  // namespace zavo::cloud
