/*
 * Turns a raw path string into file operations confined to a set of open roots. Operations first
 * resolve the string to a root and a relative path, then open the containing folder from that root
 * step by step, and act on the last name through that folder's descriptor. Holding the descriptor
 * ties the action to the folder that was walked, even if its path is renamed meanwhile. Failures
 * of the walk become errors that name the path, or count as absence where a missing file is a
 * normal answer. No descriptor is kept between calls.
 */
#include "files/local_file_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "files/no_follow.hpp"
#include "zavo/files.hpp"
#include "zavo/paths.hpp"

namespace zavo::cloud {

namespace fs = std::filesystem;

namespace {

// The folder that holds a place and the place's own name in it.
struct Parent {
  UniqueFd dir;
  // A single name without separators, so the *at calls resolve just this one step inside `dir`.
  std::string name;
};

// ENOTDIR counts as missing too: with a plain file at a/b, nothing can exist at a/b/c.
bool missing(const std::system_error& e) {
  return e.code() == std::errc::no_such_file_or_directory || e.code() == std::errc::not_a_directory;
}

// Reads until a zero-byte read marks the end, so short reads and a file that grows meanwhile are
// handled; a read interrupted by a signal is retried.
std::string read_all(int fd, const fs::path& shown) {
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("não foi possível ler " + shown.string());
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

LocalFileAccess::LocalFileAccess(std::vector<fs::path> roots, std::vector<fs::path> excluded)
    : roots_(std::move(roots)), excluded_(std::move(excluded)) {}

LocalFileAccess::Place LocalFileAccess::place(const std::string& raw) const {
  Place p;
  try {
    p.path = paths::parse(raw);
  } catch (const paths::InvalidPath& e) {
    throw PathRefused("caminho inválido");
  }
  // Tested before the roots, so an excluded folder that lies inside an open root is still refused.
  if (excluded_.contains(p.path)) {
    throw PathRefused("a pasta de dados do servidor não pode ser usada (" + p.path.string() + ")");
  }
  auto root = roots_.root_of(p.path);
  if (!root) {
    throw PathRefused("caminho fora das pastas liberadas neste servidor: " + p.path.string());
  }
  p.root = *root;
  p.relative = p.path.lexically_relative(p.root);
  return p;
}

namespace {

// The folder holding `p`, opened from its root (missing folders made when
// `create`), and the last name of `p`. The root itself has no parent here.
Parent parent_of(const fs::path& root, const fs::path& relative, const fs::path& shown,
                 bool create) {
  // For a/b/c.txt the names are a, b and c.txt: the folder a/b is opened and c.txt is returned
  // unopened. A single name leaves `folder` empty, which opens the root itself. A relative path of
  // "." leaves no names and is refused, so the root cannot be overwritten or removed.
  std::vector<std::string> names;
  for (const auto& part : relative) {
    if (!part.empty() && part != ".") names.push_back(part.string());
  }
  if (names.empty()) {
    throw PathRefused("esta operação não vale para a própria pasta liberada (" + shown.string() +
                      ")");
  }
  fs::path folder;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) folder /= names[i];
  UniqueFd top = open_root(root);
  return Parent{open_folder_below(top.get(), folder, create, shown), names.back()};
}

// Unlike parent_of, this accepts the root itself, because "." is skipped on the walk.
UniqueFd folder_at(const fs::path& root, const fs::path& relative, const fs::path& shown) {
  UniqueFd top = open_root(root);
  return open_folder_below(top.get(), relative, false, shown);
}

}  // namespace

std::optional<UniqueFd> LocalFileAccess::open_file(const std::string& path) const {
  Place p = place(path);
  Parent parent;
  try {
    parent = parent_of(p.root, p.relative, p.path, false);
  } catch (const std::system_error& e) {
    if (missing(e)) return std::nullopt;
    throw std::runtime_error("não foi possível ler " + path);
  }
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the type check below
  // then rejects it. O_NOFOLLOW makes a link in the last name fail with ELOOP.
  UniqueFd fd(::openat(parent.dir.get(), parent.name.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) {
      throw PathRefused("o caminho " + path + " é um link simbólico; nada foi lido");
    }
    throw std::runtime_error("não foi possível ler " + path);
  }
  // The type is taken from the open descriptor, not the path, so it describes the very file that
  // will be read.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw std::runtime_error("não foi possível ler " + path);
  if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + " é uma pasta.");
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("não foi possível ler " + path);
  return fd;
}

std::optional<std::string> LocalFileAccess::read(const std::string& path) {
  auto fd = open_file(path);
  if (!fd) return std::nullopt;
  return read_all(fd->get(), place(path).path);
}

std::optional<text::Slice> LocalFileAccess::read_slice_noting(const std::string& path,
                                                              std::uint64_t offset,
                                                              std::size_t max_bytes,
                                                              ProtectionFindings& /*found*/) {
  auto fd = open_file(path);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0) throw std::runtime_error("não foi possível ler " + path);
  const int file = fd->get();
  // Reads at an absolute position without moving the file offset. It returns fewer bytes when the
  // file ends first: 20 bytes asked at 90 in a 100-byte file give 10.
  auto read_at = [file, &path](std::uint64_t at, std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(file, out.data() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw std::runtime_error("não foi possível ler " + path);
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    out.resize(got);
    return out;
  };
  return text::read_slice(static_cast<std::uint64_t>(st.st_size), read_at, offset, max_bytes);
}

void LocalFileAccess::write_atomic(const std::string& path, const std::string& bytes) {
  Place p = place(path);
  Parent parent;
  try {
    parent = parent_of(p.root, p.relative, p.path, true);
  } catch (const std::system_error&) {
    throw std::runtime_error("não foi possível criar a pasta de " + path);
  }
  const int dir = parent.dir.get();
  // A new file gets 0644, while a replaced one hands on its own permission bits: a st_mode of
  // 0100600 masked with 07777 gives 0600.
  mode_t mode = 0644;
  struct stat st {};
  if (::fstatat(dir, parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) {
      throw PathRefused("o caminho " + path + " é um link simbólico; nada foi gravado");
    }
    if (S_ISDIR(st.st_mode)) throw std::runtime_error(path + " é uma pasta.");
    mode = st.st_mode & 07777;
  }
  try {
    files::write_atomic_at(dir, parent.name, bytes, static_cast<fs::perms>(mode));
  } catch (const fs::filesystem_error&) {
    throw std::runtime_error("não foi possível gravar " + path + " (disco cheio?)");
  }
}

void LocalFileAccess::remove(const std::string& path) {
  Place p = place(path);
  Parent parent;
  try {
    parent = parent_of(p.root, p.relative, p.path, false);
  } catch (const std::system_error& e) {
    if (missing(e)) return;
    throw std::runtime_error("não foi possível apagar " + path);
  }
  const char* name = parent.name.c_str();
  // Unlinking a symbolic link removes the link and leaves its target alone. A name already gone
  // counts as success. EISDIR leads to a second try as a folder, which works only when the folder
  // is empty.
  if (::unlinkat(parent.dir.get(), name, 0) == 0 || errno == ENOENT) return;
  if (errno == EISDIR && ::unlinkat(parent.dir.get(), name, AT_REMOVEDIR) == 0) return;
  throw std::runtime_error("não foi possível apagar " + path);
}

std::vector<FileEntry> LocalFileAccess::list(const std::string& dir) {
  Place p = place(dir);
  UniqueFd fd;
  try {
    fd = folder_at(p.root, p.relative, p.path);
  } catch (const std::system_error&) {
    throw std::runtime_error("não foi possível listar " + dir);
  }
  // The stream takes the descriptor over only on success; on failure `fd` still closes it.
  DIR* stream = ::fdopendir(fd.get());
  if (stream == nullptr) throw std::runtime_error("não foi possível listar " + dir);
  fd.release();  // the stream owns it now
  std::vector<FileEntry> out;
  while (const dirent* e = ::readdir(stream)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FileEntry fe;
    fe.name = name;
    fe.path = (p.path / name).string();
    // Links are described as themselves: what they point at may be out of reach.
    struct stat st {};
    // An entry that vanishes since it was read stays in the list with its default type and size.
    if (::fstatat(::dirfd(stream), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      fe.is_dir = S_ISDIR(st.st_mode);
      if (S_ISREG(st.st_mode)) fe.size = static_cast<std::uintmax_t>(st.st_size);
    }
    out.push_back(std::move(fe));
  }
  ::closedir(stream);
  return out;
}

void LocalFileAccess::make_dir(const std::string& path) {
  Place p = place(path);
  Parent parent;
  try {
    // Parents are not created here, unlike in write_atomic, so a missing one is an error.
    parent = parent_of(p.root, p.relative, p.path, false);
  } catch (const std::system_error&) {
    throw std::runtime_error("não foi possível criar a pasta " + path);
  }
  if (::mkdirat(parent.dir.get(), parent.name.c_str(), 0755) == 0) return;
  if (errno == EEXIST) throw std::runtime_error("Já existe um item com esse nome.");
  throw std::runtime_error("não foi possível criar a pasta " + path);
}

void LocalFileAccess::require_folder(const std::string& path) {
  Place p = place(path);
  // Opening the folder is the whole test; the returned descriptor is dropped and closed at once.
  try {
    folder_at(p.root, p.relative, p.path);
  } catch (const std::system_error&) {
    throw std::runtime_error("A pasta não existe ou não é uma pasta: " + path);
  }
}

std::size_t LocalFileAccess::remove_write_leftovers(const std::string& folder) {
  UniqueFd fd;
  try {
    Place p = place(folder);
    fd = folder_at(p.root, p.relative, p.path);
  } catch (const std::exception&) {
    return 0;  // out of reach or gone: nothing of ours can be there
  }
  return files::remove_write_leftovers_at(fd.get());
}

// Takes the path of a file, not a folder: it opens the parent and passes the file's name on to
// narrow the clean-up.
void LocalFileAccess::remove_write_leftovers_of(const std::string& path) {
  const fs::path target(path);
  UniqueFd fd;
  try {
    Place p = place(target.parent_path().string());
    fd = folder_at(p.root, p.relative, p.path);
  } catch (const std::exception&) {
    return;  // out of reach or gone: nothing of ours can be there
  }
  files::remove_write_leftovers_at(fd.get(), target.filename().string());
}

}  // namespace zavo::cloud
