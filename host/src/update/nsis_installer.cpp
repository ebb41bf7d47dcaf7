// Updates on Windows: the signed NSIS installer runs in its passive mode
// (progress only, no questions); it waits for this program to end, installs
// over it in the same per-user folder and starts it again.
#include <windows.h>

#include <filesystem>
#include <string>

#include "update/installer.hpp"
#include "zavo/win_text.hpp"

namespace zavo::update {

namespace {

class NsisInstaller final : public UpdateInstaller {
 public:
  explicit NsisInstaller(std::string program_dir) : program_dir_(std::move(program_dir)) {}

  // The version is not asked again here: the signature's trusted comment
  // bound the installer to it before the download.
  std::optional<std::string> launch(const std::string& package_path,
                                    const std::string& /*version*/) override {
    const std::wstring installer = win::widen(package_path);
    // /D= must come last and unquoted: it names the folder to install into.
    std::wstring line = win::quote_argument(installer) + L" /PASSIVE /D=" +
                        std::filesystem::path(win::widen(program_dir_)).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Out of the host's job: the installer outlives this process.
    const DWORD flags = CREATE_BREAKAWAY_FROM_JOB | CREATE_NEW_PROCESS_GROUP;
    // A job that allows no breakaway refuses the first form.
    if (!::CreateProcessW(installer.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          nullptr, &startup, &info) &&
        !::CreateProcessW(installer.c_str(), line.data(), nullptr, nullptr, FALSE,
                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info)) {
      return "o instalador não pôde ser iniciado: " + win::error_text(::GetLastError());
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return std::nullopt;
  }

 private:
  std::string program_dir_;
};

}  // namespace

std::unique_ptr<UpdateInstaller> make_windows_update_installer(std::string program_dir) {
  return std::make_unique<NsisInstaller>(std::move(program_dir));
}

}  // namespace zavo::update
