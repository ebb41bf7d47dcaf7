// Per-user installs: the installer script shipped beside the program unpacks
// the new version next to the old one and swaps the `current` link.
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "update/installer.hpp"

extern char** environ;

namespace zavo::update {

namespace {

namespace fs = std::filesystem;

constexpr const char* kInstallerName = "zavo-install";

class PosixInstaller final : public UpdateInstaller {
 public:
  explicit PosixInstaller(std::string program_dir) : program_dir_(std::move(program_dir)) {}

  std::optional<std::string> launch(const std::string& package_path,
                                    const std::string& version) override {
    const auto root = portable_install_root(program_dir_);
    if (!root) {
      return std::string(
          "esta cópia do Zavo não foi instalada pelo instalador por usuário; atualize-a pelo "
          "gerenciador de pacotes do sistema");
    }
    const std::string installer = (fs::path(program_dir_) / kInstallerName).string();
    if (::access(installer.c_str(), X_OK) != 0) {
      return "o instalador não foi encontrado em " + installer;
    }
    const std::string pid = std::to_string(::getpid());
    // The installer checks the version inside the archive against the one
    // the signature named, and that it is newer than the installed one.
    std::vector<std::string> args = {installer,          "--passive", "--archive",  package_path,
                                     "--root",           *root,       "--wait-pid", pid,
                                     "--expect-version", version};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // A session of its own: the installer outlives this process.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int rc =
        ::posix_spawn(&child, installer.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return std::string("o instalador não pôde ser iniciado: ") + std::strerror(rc);
    return std::nullopt;
  }

 private:
  std::string program_dir_;
};

}  // namespace

std::optional<std::string> portable_install_root(const std::string& program_dir) {
  std::error_code error;
  const fs::path dir = fs::weakly_canonical(program_dir, error);
  if (error || dir.parent_path().filename() != "versions") return std::nullopt;
  const fs::path root = dir.parent_path().parent_path();
  const fs::path current = root / "current";
  if (!fs::is_symlink(current, error)) return std::nullopt;
  if (fs::weakly_canonical(current, error) != dir || error) return std::nullopt;
  return root.string();
}

std::unique_ptr<UpdateInstaller> make_posix_update_installer(std::string program_dir) {
  return std::make_unique<PosixInstaller>(std::move(program_dir));
}

}  // namespace zavo::update
