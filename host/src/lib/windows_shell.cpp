// Explorer and the system's default handlers.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "lib/native_commands.hpp"
#include "lib/platform.hpp"
#include "lib/windows_shell.hpp"
#include "zavo/win_text.hpp"

namespace zavo {

namespace {

std::wstring windows_folder() {
  wchar_t buffer[MAX_PATH];
  const UINT size = ::GetWindowsDirectoryW(buffer, MAX_PATH);
  return size > 0 && size < MAX_PATH ? std::wstring(buffer, size) : L"C:\\Windows";
}

// Shows the item selected in a new Explorer window.
class ExplorerFileManager final : public FileManager {
 public:
  std::optional<std::string> show_item(const std::string& path) override {
    std::wstring line = explorer_command_line(path);
    if (line.empty()) return "Caminho inválido";
    const std::wstring explorer = windows_folder() + L"\\explorer.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(explorer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          nullptr, &startup, &info)) {
      return win::error_text(::GetLastError());
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return std::nullopt;
  }
};

// The opener plug-in checked the address against its allow-list first.
class ShellUriOpener final : public UriOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
        nullptr, L"open", win::widen(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result > 32) return std::nullopt;
    return win::error_text(static_cast<DWORD>(result));
  }
};

}  // namespace

// Explorer reads its own command line: the argument goes exactly as built,
// not quoted again as a whole.
std::wstring explorer_command_line(const std::string& path) {
  if (path.empty()) return {};
  // The system's own resolution: std::filesystem takes a UNC name
  // (\\server\share) for a folder on the current drive.
  const std::wstring wide = win::widen(path);
  std::wstring absolute(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD size = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(absolute.size()),
                                          absolute.data(), nullptr);
    if (size == 0) return {};
    if (size < absolute.size()) {
      absolute.resize(size);
      return L"explorer.exe " + win::widen(explorer_select_argument(win::narrow(absolute)));
    }
    absolute.resize(size);
  }
  return {};
}

std::unique_ptr<FileManager> make_explorer_file_manager() {
  return std::make_unique<ExplorerFileManager>();
}
std::unique_ptr<UriOpener> make_shell_uri_opener() { return std::make_unique<ShellUriOpener>(); }
std::unique_ptr<FileManager> make_desktop_file_manager() { return make_explorer_file_manager(); }
std::unique_ptr<UriOpener> make_desktop_uri_opener() { return make_shell_uri_opener(); }

}  // namespace zavo
