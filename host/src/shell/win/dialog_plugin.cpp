// The dialog plug-in on Windows: the system's open dialog (IFileOpenDialog),
// modal to the main window; its own message loop keeps the window painted.
#include <windows.h>
// After windows.h, which it needs.
#include <shobjidl.h>

#include "shell/dialog_options.hpp"
#include "shell/dialog_plugin.hpp"
#include "shell/win/com.hpp"
#include "zavo/win_text.hpp"

namespace zavo::shell {

namespace {

// The chosen path; nullopt when the user cancelled or the dialog failed.
std::optional<std::string> ask(HWND parent, const std::string& title, bool directory) {
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.put())))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
  if (directory) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);
  dialog->SetTitle(zavo::win::widen(title).c_str());
  if (FAILED(dialog->Show(parent))) return std::nullopt;
  win::ComPtr<IShellItem> item;
  if (FAILED(dialog->GetResult(item.put())) || !item) return std::nullopt;
  LPWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
  return zavo::win::narrow(win::take_string(path));
}

}  // namespace

bool DialogPlugin::call(std::string_view operation, const nlohmann::json& args, Reply reply) {
  if (operation != "open") return false;
  const auto options = open_dialog_options(args);
  if (!options) {
    reply(CallResult::failure(kBadOpenOptions));
    return true;
  }
  const auto chosen = ask(parent_(), options->title, options->directory);
  reply(CallResult::success(chosen ? nlohmann::json(*chosen) : nlohmann::json(nullptr)));
  return true;
}

}  // namespace zavo::shell
