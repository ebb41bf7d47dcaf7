#pragma once
// The options of the dialog plug-in's `open` call, read alike on every system.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zavo::shell {

struct OpenDialogOptions {
  std::string title;
  bool directory = false;  // pick a folder rather than a file
};

// `args.options` with its defaults ("Escolher pasta" or "Abrir"); fields of
// the wrong type keep their default. nullopt when `options` is not an object.
std::optional<OpenDialogOptions> open_dialog_options(const nlohmann::json& args);

// The refusal of an `open` call whose options are not an object.
inline constexpr const char* kBadOpenOptions = "Argumento inválido `options` do comando `open`";

}  // namespace zavo::shell
