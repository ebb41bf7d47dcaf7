#pragma once
// Dialog plug-in: the native open dialog, used to pick a folder.
#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <gtk/gtk.h>
#endif

#include "shell/plugin.hpp"

namespace zavo::shell {

#ifdef _WIN32
using DialogParent = HWND;
#else
using DialogParent = GtkWindow*;
#endif

class DialogPlugin final : public Plugin {
 public:
  // The parent window is looked up when a dialog opens.
  explicit DialogPlugin(std::function<DialogParent()> parent) : parent_(std::move(parent)) {}

  std::string_view name() const override { return "dialog"; }
  bool call(std::string_view operation, const nlohmann::json& args, Reply reply) override;

 private:
  std::function<DialogParent()> parent_;
};

}  // namespace zavo::shell
