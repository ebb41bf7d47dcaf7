// Pictures never reach the task's model: the vision model the account's
// routing allows reads them, and the task's model gets its reading.
#pragma once

#include <optional>
#include <string>

#include "tools/tool.hpp"

namespace zavo::engine::detail {

// "local" or "cloud": where the account's vision routing sends `path`'s
// pictures (in "ask" mode the user's answer, asked once per run; for a folder
// under data protection, the cloud only once the user agrees). `what` ends
// the question: "é uma imagem.".
std::string vision_target(ToolContext& ctx, const std::string& path, const std::string& what);
// The model `where` names, or nullopt when the routing has none there.
const std::optional<ModelProfile>& vision_model(const ToolContext& ctx, const std::string& where);
// Why no picture could be read `where`.
std::string no_vision_model(const std::string& where);
// The vision model's reading of one picture; ToolError when it fails.
std::string see(ToolContext& ctx, const ModelProfile& model, const std::string& prompt,
                const std::string& bytes);

}  // namespace zavo::engine::detail
