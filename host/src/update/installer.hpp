#pragma once
// The platform part of an update: hand the verified package to the installer,
// which waits for this process to end, replaces the program and starts it
// again. Each system has its own implementation.
#include <memory>
#include <optional>
#include <string>

namespace zavo::update {

class UpdateInstaller {
 public:
  virtual ~UpdateInstaller() = default;
  // Starts the installer in passive mode (progress only, no questions, the
  // program started again afterwards) for the verified package of `version`.
  // nullopt when it runs; the caller then ends the process at once. Else why
  // it could not start.
  virtual std::optional<std::string> launch(const std::string& package_path,
                                            const std::string& version) = 0;
};

// Per-user installs laid out as <root>/versions/<version>/ with <root>/current
// linking the running one; `program_dir` is the running program's folder.
std::unique_ptr<UpdateInstaller> make_posix_update_installer(std::string program_dir);

#ifdef _WIN32
// The per-user NSIS install: the downloaded installer, started in its
// passive mode, installs into `program_dir` again.
std::unique_ptr<UpdateInstaller> make_windows_update_installer(std::string program_dir);
#endif

// The install root of a program folder in that layout, or nullopt when the
// program is not installed that way (a system package, a build folder).
std::optional<std::string> portable_install_root(const std::string& program_dir);

}  // namespace zavo::update
