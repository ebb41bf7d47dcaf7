/*
 * Replaces files so that a reader finds either the old content or the new, removes temporary files
 * left by interrupted writes, and reads whole files. On POSIX, write_atomic opens the target's
 * folder and write_atomic_at does the work relative to that descriptor: temporary file, flush,
 * rename. Cleaning up relies on the name pattern that temp_name produces, so the two must change
 * together. The name tests and read_file are built on every platform.
 */
#include "zavo/files.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace zavo::files {

namespace fs = std::filesystem;

namespace {
// A write to "a.txt" goes through a name like ".a.txt.tmp-x7Kq2B".
constexpr std::string_view kTempMark = ".tmp-";
constexpr std::size_t kTempLetters = 6;
constexpr std::string_view kTempAlphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

bool is_temp_letter(char c) { return kTempAlphabet.find(c) != std::string_view::npos; }

#ifndef _WIN32
// The default argument reads errno at the call, before the body can change it.
[[noreturn]] void fail(const char* what, const fs::path& path, int error = errno) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string temp_name(const std::string& name) {
  // One generator per thread needs no lock.
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kTempAlphabet.size() - 1);
  std::string out = "." + name + std::string(kTempMark);
  for (std::size_t i = 0; i < kTempLetters; ++i) out.push_back(kTempAlphabet[pick(random)]);
  return out;
}

// A new temporary file in `dir`, never an existing entry or a link.
std::pair<int, std::string> create_temp(int dir, const std::string& name, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temp_name(name);
    int fd =
        ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return {fd, temp};
    // Only a name already taken is worth another try; other errors, such as a missing permission,
    // would just repeat.
    if (errno != EEXIST) break;
  }
  fail("não foi possível criar arquivo temporário", name);
}

void write_all(int fd, std::string_view data, const std::string& shown) {
  std::size_t written = 0;
  while (written < data.size()) {
    auto n = ::write(fd, data.data() + written, data.size() - written);
    // A signal interrupted the call before anything was written, so the same piece is tried again.
    // Short writes are handled by advancing `written`.
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 sets no errno, so it is reported as a full disk.
    if (n <= 0) fail("falha ao gravar", shown, n < 0 ? errno : ENOSPC);
    written += static_cast<std::size_t>(n);
  }
}
#endif
}  // namespace

// Windows has its own atomic replacement (files_win.cpp); the rest is POSIX.
#ifndef _WIN32
void write_atomic_at(int dir, const std::string& name, std::string_view data, fs::perms mode) {
  // The order matters: content is flushed before the rename, so the target's name does not come to
  // point at data still missing from the disk. Both names are in one folder, which lets the rename
  // replace the target in a single step. On failure the temporary file is removed and the target
  // stays as it was.
  auto [fd, temp] = create_temp(dir, name, static_cast<mode_t>(mode));
  try {
    // The mode given to openat is masked by the umask; the caller's is meant.
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0)
      fail("não foi possível ajustar permissões", temp);
    write_all(fd, data, temp);
    if (::fsync(fd) != 0) fail("falha ao gravar", temp);
    int closing = fd;
    // Cleared before closing so that the catch block does not close the number again; by then
    // another thread could own it.
    fd = -1;
    if (::close(closing) != 0) fail("falha ao gravar", temp);
    if (::renameat(dir, temp.c_str(), dir, name.c_str()) != 0)
      fail("falha ao substituir o arquivo", name);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(dir, temp.c_str(), 0);
    throw;
  }
  ::fsync(dir);  // the rename itself survives a power cut
}

void write_atomic(const fs::path& path, std::string_view data, fs::perms mode) {
  // A bare "a.txt" has an empty parent, which means the current folder.
  fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  if (!fs::exists(dir)) {
    // Only a folder created here is restricted to its owner; one that exists keeps its mode.
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all);
  }
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("não foi possível abrir a pasta", dir);
  try {
    write_atomic_at(fd, path.filename().string(), data, mode);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

#endif

bool is_write_leftover(std::string_view name) {
  const std::size_t tail = kTempMark.size() + kTempLetters;
  // The tail is 5 + 6 = 11 characters, and the dot and a name of at least one character make 13,
  // as in ".a.tmp-abc123".
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - tail, kTempMark.size()) != kTempMark) return false;
  return std::all_of(name.end() - static_cast<std::ptrdiff_t>(kTempLetters), name.end(),
                     is_temp_letter);
}

// The exact length keeps target "a" from claiming ".a.txt.tmp-abc123": 13 characters are expected
// and that name has 17.
bool is_write_leftover_of(std::string_view name, std::string_view target) {
  return is_write_leftover(name) &&
         name.size() == 1 + target.size() + kTempMark.size() + kTempLetters &&
         name.substr(1, target.size()) == target;
}

#ifndef _WIN32
// An empty `target` matches the leftovers of any file. The duplicated descriptor shares its read
// position with `dir`, hence the rewind before reading. If the folder cannot be read, the count is
// 0.
std::size_t remove_write_leftovers_at(int dir, std::string_view target) {
  int fd = ::dup(dir);  // the stream closes its own descriptor
  if (fd < 0) return 0;
  DIR* stream = ::fdopendir(fd);
  if (stream == nullptr) {
    ::close(fd);
    return 0;
  }
  ::rewinddir(stream);
  // Names are copied first and deleted after the loop, so that the listing does not change while
  // it is being read.
  std::vector<std::string> leftovers;
  while (const dirent* e = ::readdir(stream)) {
    struct stat st {};
    const bool ours =
        target.empty() ? is_write_leftover(e->d_name) : is_write_leftover_of(e->d_name, target);
    // Links are not followed, so a link or folder with a matching name stays.
    if (ours && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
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

std::size_t remove_write_leftovers(const fs::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t removed = remove_write_leftovers_at(fd);
  ::close(fd);
  return removed;
}

#endif

// An empty file gives an empty string, not nullopt: inserting nothing marks `buffer` as failed,
// but the check looks at `in`.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return buffer.str();
}

}  // namespace zavo::files
