// The module catalogue (identifiers, titles, descriptions, ready-made
// requests and the tools each module leans on), as the toolbox shows it:
// the interface's catalogue.json, embedded when the engine is built.
#pragma once

#include <functional>
#include <string>

namespace zavo::engine::detail {

// The JSON text, as it is in the interface.
const char* module_catalogue_json();

// The catalogue as the model reads it: every module, or only `module_id`'s
// when given, each with its requests and the tools of `offered` it uses.
// Empty when no module has that identifier.
std::string catalogue_text(const std::string& module_id,
                           const std::function<bool(const std::string&)>& offered);

}  // namespace zavo::engine::detail
