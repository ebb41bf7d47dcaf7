#pragma once
// Dialog plug-in: the native open dialog, used to pick a folder.
#include <functional>

#include <gtk/gtk.h>

#include "shell/plugin.hpp"

namespace zavo::shell {

class DialogPlugin final : public Plugin {
 public:
  // The parent window is looked up when a dialog opens.
  explicit DialogPlugin(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  std::string_view name() const override { return "dialog"; }
  bool call(std::string_view operation, const nlohmann::json& args, Reply reply) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace zavo::shell
