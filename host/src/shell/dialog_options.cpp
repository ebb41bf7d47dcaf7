/*
 * Builds the dialog's settings, testing each field's type before reading it.
 */
#include "shell/dialog_options.hpp"

namespace zavo::shell {

std::optional<OpenDialogOptions> open_dialog_options(const nlohmann::json& args) {
  const nlohmann::json options =
      args.is_object() ? args.value("options", nlohmann::json::object()) : nlohmann::json::object();
  // An explicit null is refused here, while a missing `options` has already become an empty object
  // and gets the defaults.
  if (!options.is_object()) return std::nullopt;
  OpenDialogOptions read;
  read.directory = options.contains("directory") && options["directory"].is_boolean() &&
                   options["directory"].get<bool>();
  // `directory` is read first because the default title depends on it.
  read.title = read.directory ? "Escolher pasta" : "Abrir";
  if (options.contains("title") && options["title"].is_string()) read.title = options["title"];
  return read;
}

}  // namespace zavo::shell
