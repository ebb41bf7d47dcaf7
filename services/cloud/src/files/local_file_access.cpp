#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "files/file_access.hpp"
#include "util/crypto.hpp"

namespace zavo::cloud {

namespace fs = std::filesystem;

void write_file_atomic(const fs::path& path, const std::string& bytes) {
  fs::path dir = path.parent_path();
  fs::path tmp =
      dir / ("." + path.filename().string() + ".zavo-" + crypto::random_id().substr(0, 12));
  mode_t mode = 0644;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("não foi possível gravar em " + dir.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw std::runtime_error("não foi possível gravar " + path.string() + " (disco cheio?)");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("não foi possível gravar " + path.string());
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("não foi possível substituir " + path.string());
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<fs::path> confine_path(const std::string& raw,
                                     const std::vector<std::string>& roots) {
  if (raw.empty() || raw.find('\0') != std::string::npos) return std::nullopt;
  fs::path p(raw);
  if (!p.is_absolute()) return std::nullopt;
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(p, ec);
  if (ec) return std::nullopt;
  for (const auto& r : roots) {
    if (r.empty()) continue;
    fs::path root = fs::weakly_canonical(fs::path(r), ec);
    if (ec) continue;
    auto [rit, pit] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    bool root_done = rit == root.end() || (std::next(rit) == root.end() && rit->empty());
    if (root_done) return resolved;
  }
  return std::nullopt;
}

namespace {

class LocalFileAccess final : public FileAccess {
 public:
  std::optional<std::string> read(const std::string& path) override {
    std::error_code ec;
    if (!fs::exists(path, ec)) return std::nullopt;
    if (fs::is_directory(path, ec)) throw std::runtime_error(path + " é uma pasta.");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("não foi possível ler " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  void write_atomic(const std::string& path, const std::string& bytes) override {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    write_file_atomic(path, bytes);
  }

  void remove(const std::string& path) override {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw std::runtime_error("não foi possível apagar " + path);
  }

  std::vector<FileEntry> list(const std::string& dir) override {
    std::vector<FileEntry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) throw std::runtime_error("não foi possível listar " + dir);
    for (const auto& e : it) {
      FileEntry fe;
      fe.name = e.path().filename().string();
      fe.path = e.path().string();
      fe.is_dir = e.is_directory(ec);
      if (!fe.is_dir) fe.size = e.file_size(ec);
      if (ec) fe.size = 0;
      out.push_back(std::move(fe));
    }
    return out;
  }

  void make_dir(const std::string& path) override {
    std::error_code ec;
    if (fs::exists(path, ec)) throw std::runtime_error("Já existe um item com esse nome.");
    fs::create_directory(path, ec);
    if (ec) throw std::runtime_error("não foi possível criar a pasta " + path);
  }
};

}  // namespace

std::shared_ptr<FileAccess> make_local_file_access() { return std::make_shared<LocalFileAccess>(); }

}  // namespace zavo::cloud
