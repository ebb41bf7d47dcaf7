#include "zavo/files.hpp"

#ifndef _WIN32  // Windows: files_win.cpp
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace zavo::files {

namespace fs = std::filesystem;

namespace {
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempLetters = 6;  // the XXXXXX of mkstemp
}  // namespace

#ifndef _WIN32
namespace {

[[noreturn]] void fail(const char* what, const fs::path& path) {
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

void sync_directory(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}
}  // namespace

void write_atomic(const fs::path& path, std::string_view data, fs::perms mode) {
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::exists(dir)) {
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
  }
  std::string temp = (dir / ("." + path.filename().string() + std::string(kTempMark) +
                             std::string(kTempLetters, 'X')))
                         .string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) fail("não foi possível criar arquivo temporário", temp);
  auto cleanup = [&] {
    ::close(fd);
    ::unlink(temp.c_str());
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    cleanup();
    fail("não foi possível ajustar permissões", temp);
  }
  std::size_t written = 0;
  while (written < data.size()) {
    auto n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      cleanup();
      errno = saved;
      fail("falha ao gravar", temp);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int saved = errno;
    cleanup();
    errno = saved;
    fail("falha ao gravar", temp);
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    fail("falha ao substituir o arquivo", path);
  }
  sync_directory(dir);
}
#endif

bool is_write_leftover(std::string_view name) {
  const std::size_t tail = kTempMark.size() + kTempLetters;
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTempMark.size()) != kTempMark) return false;
  return std::all_of(
      name.end() - static_cast<std::ptrdiff_t>(kTempLetters), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      });
}

#ifndef _WIN32
std::size_t remove_write_leftovers(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return 0;
  }
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(stream)) {
    struct stat st {};
    if (is_write_leftover(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      leftovers.emplace_back(e->d_name);
    }
  }
  std::size_t removed = 0;
  for (const auto& name : leftovers) {
    if (::unlinkat(fd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(stream);
  return removed;
}
#endif

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

}  // namespace zavo::files
